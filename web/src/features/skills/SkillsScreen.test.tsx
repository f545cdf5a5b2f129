// The skills screen as the hub shows it, over the real installed set.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MountedGameHub } from "../games/mountGameHub";
import type { HubGame } from "../games/hubGames";
import type { HubNavigation } from "../hub/HubApp";
import { HubSkillsScreen } from "./HubSkillsScreen";
import { reloadInstalledPluginIds } from "./skillInstalls.store";
import { SKILL_PLUGIN_INSTALLS_KEY } from "./skillPlugins";
import { SkillsScreen } from "./SkillsScreen";

beforeEach(() => {
  localStorage.clear();
  reloadInstalledPluginIds();
});
afterEach(cleanup);

const poe = { id: "path-of-exile", name: "Path of Exile", accent: "#a3473d", skills: [] } as unknown as HubGame;

function mount() {
  const nav = { selectedGameId: () => "path-of-exile", openGameProfile: vi.fn(), openWorkspaceForGame: vi.fn() };
  const games = { games: () => [poe] } as unknown as MountedGameHub;
  const view = render(() => <HubSkillsScreen nav={nav as unknown as HubNavigation} games={games} />);
  const card = (id: string) => view.container.querySelector<HTMLElement>(`[data-testid="skills-plugin-card"][data-plugin-id="${id}"]`)!;
  const install = (id: string) => card(id).querySelector<HTMLButtonElement>('[data-testid="skills-plugin-install"]')!;
  const count = () => view.container.querySelector('[data-testid="skills-installed-count"]')!.textContent;
  return { view, nav, card, install, count };
}

describe("SkillsScreen", () => {
  it("shows the catalogue with the built-in plugin installed and the manifests valid", () => {
    const { view, card, install, count } = mount();
    expect([...view.container.querySelectorAll<HTMLElement>('[data-testid="skills-plugin-card"]')].map((c) => c.dataset.pluginId)).toEqual([
      "sc.trade-scout",
      "sc.uex-market-mcp",
      "poe.league-starter",
      "wow.route-helper",
    ]);
    expect(install("sc.trade-scout").disabled).toBe(true);
    expect(install("sc.trade-scout").textContent).toBe("Installed");
    expect(install("sc.uex-market-mcp").disabled).toBe(false);
    expect(count()).toBe("1 installed");
    expect(view.container.textContent).toContain("Manifests valid");
    expect(card("sc.uex-market-mcp").textContent).toContain("Star Citizen / v0.1.0 / ");
  });

  it("installs another plugin: stored, marked installed and counted", () => {
    const { install, count } = mount();
    fireEvent.click(install("poe.league-starter"));
    expect(install("poe.league-starter").disabled).toBe(true);
    expect(install("poe.league-starter").textContent).toBe("Installed");
    expect(count()).toBe("2 installed");
    expect(JSON.parse(localStorage.getItem(SKILL_PLUGIN_INSTALLS_KEY)!)).toEqual(["sc.trade-scout", "poe.league-starter"]);
  });

  it("opens a plugin's game profile and the games it lists", () => {
    const { view, card, nav } = mount();
    fireEvent.click([...card("wow.route-helper").querySelectorAll("button")].find((b) => b.textContent === "Game profile")!);
    expect(nav.openGameProfile).toHaveBeenCalledWith("wow");
    const game = view.container.querySelector<HTMLElement>('.kavo-skills-games [aria-current="true"]')!;
    expect(game.textContent).toContain("Path of Exile");
    fireEvent.click(game);
    expect(nav.openGameProfile).toHaveBeenLastCalledWith("path-of-exile");
  });

  it("counts the catalogue's manifest issues in amber, and lists each game's skills", () => {
    const open = vi.fn();
    const view = render(() => (
      <SkillsScreen
        games={[{ ...poe, skills: ["Leveling", { name: "Crafting" }, 7] }]}
        selectedGameId={null}
        plugins={[]}
        manifestIssueCount={3}
        onInstall={() => {}}
        openGameProfile={() => {}}
        openWorkspaceForGame={open}
      />
    ));
    expect(view.container.querySelector(".concept-chip--amber")!.textContent).toBe("3 manifest issues");
    const cards = [...view.container.querySelectorAll<HTMLElement>('[data-testid="skills-skill-card"]')];
    expect(cards.map((c) => c.querySelector("strong")!.textContent)).toEqual(["Leveling", "Crafting"]);
    fireEvent.click([...cards[1]!.querySelectorAll("button")].find((b) => b.textContent === "Try")!);
    expect(open).toHaveBeenCalledWith("path-of-exile");
  });
});
