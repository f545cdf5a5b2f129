// The plugins the skills screen offers, in its order.
import type { SkillPluginManifest } from "./skillPlugins";

/** Always installed: the set can never lose it. */
export const BUILT_IN_PLUGIN_ID = "sc.trade-scout";

export const BUILT_IN_PLUGINS: readonly SkillPluginManifest[] = [
  {
    id: "sc.trade-scout",
    name: "Trade Scout",
    version: "0.2.0",
    gameId: "star-citizen",
    gameName: "Star Citizen",
    author: "Kavomate",
    source: "official",
    description: "Trading loops with source links, memory preferences, and voice-ready short answers.",
    permissions: ["browser", "knowledge", "memory", "voice"],
    entrypoint: "skills/trade-scout/manifest.json",
  },
  {
    id: "sc.uex-market-mcp",
    name: "UEX Market MCP",
    version: "0.1.0",
    gameId: "star-citizen",
    gameName: "Star Citizen",
    author: "Kavomate community",
    source: "community",
    description: "Market lookup tool manifest for future MCP bridge execution.",
    permissions: ["browser", "mcp"],
    entrypoint: "mcp/uex-market/plugin.json",
  },
  {
    id: "poe.league-starter",
    name: "League Starter Coach",
    version: "0.1.3",
    gameId: "path-of-exile",
    gameName: "Path of Exile",
    author: "Kavomate community",
    source: "community",
    description: "Build guide routing, patch-aware warnings, and beginner-friendly followups.",
    permissions: ["browser", "knowledge", "memory"],
    entrypoint: "skills/league-starter/manifest.json",
  },
  {
    id: "wow.route-helper",
    name: "Mythic+ Route Helper",
    version: "0.1.1",
    gameId: "wow",
    gameName: "World of Warcraft",
    author: "Kavomate community",
    source: "community",
    description: "Dungeon route notes, affix reminders, and saved pull preferences.",
    permissions: ["knowledge", "memory"],
    entrypoint: "skills/wow-route-helper/manifest.json",
  },
];
