import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";
import { readSettingsFile, settingsFilePath } from "./src/config/buildSettingsFile.js";

// Settings shared with the native build: build-settings.json at the top of the tree, or the
// file named by KAVO_BUILD_SETTINGS (CMake passes its build folder's file and --outDir).
const topDir = fileURLToPath(new URL("..", import.meta.url));
const settingsFile = settingsFilePath(topDir, process.env);

// Fixed for this build.
const fixedSettings = {
  KAVO_FEATURE_CLIENT_STATE_SYNC: "1",
  KAVO_FEATURE_IGDB_PERSIST: "1",
  KAVO_BILLING_PAGE_URL: "",
} as const;

// The build marker: the package's version and the time of the build (UTC, to the minute;
// SOURCE_DATE_EPOCH fixes it for a reproducible build).
const builtAt = process.env.SOURCE_DATE_EPOCH ? new Date(Number(process.env.SOURCE_DATE_EPOCH) * 1000) : new Date();
const buildStamp = {
  KAVO_BUILD_VERSION: String(JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")).version ?? ""),
  KAVO_BUILD_DATE: builtAt.toISOString().slice(0, 16).replace("T", " "),
};

const settings: Record<string, string> = { ...fixedSettings, ...buildStamp, ...readSettingsFile(settingsFile) };
const define = Object.fromEntries(
  Object.entries(settings).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
);

export default defineConfig({
  base: "/",
  plugins: [solid()],
  define,
  server: { port: 1421, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Chunks load from the executable's own assets, never over a network; the largest is the
    // hosted sign-in client's one-file bundle (~840 kB), imported only when that service is used.
    chunkSizeWarningLimit: 1000,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "test-backend/**/*.test.mjs"],
  },
});
