import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";

// Settings shared with the native build, kept at the top of the tree.
const settingsFile = fileURLToPath(new URL("../build-settings.json", import.meta.url));

const settingKeys = {
  backend_base_url: "KAVO_BACKEND_BASE_URL",
  web_login_url: "KAVO_WEB_LOGIN_URL",
  auth_publishable_key: "KAVO_AUTH_PUBLISHABLE_KEY",
  vault_password: "KAVO_VAULT_PASSWORD",
} as const;

// Fixed for this build.
const fixedSettings = {
  KAVO_FEATURE_CLIENT_STATE_SYNC: "1",
  KAVO_FEATURE_IGDB_PERSIST: "1",
  KAVO_BILLING_PAGE_URL: "",
} as const;

function readBuildSettings(): Record<string, string> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readFileSync(settingsFile, "utf8"));
  } catch (e) {
    throw new Error(`cannot read build settings ${settingsFile}: ${e instanceof Error ? e.message : String(e)}`);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error(`build settings ${settingsFile}: expected a JSON object`);
  }
  const record = parsed as Record<string, unknown>;
  const out: Record<string, string> = { ...fixedSettings };
  for (const [key, envName] of Object.entries(settingKeys)) {
    const value = record[key];
    if (typeof value !== "string") {
      throw new Error(`build settings ${settingsFile}: "${key}" must be a string`);
    }
    out[envName] = value;
  }
  return out;
}

const define = Object.fromEntries(
  Object.entries(readBuildSettings()).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
);

export default defineConfig({
  base: "/",
  plugins: [solid()],
  define,
  server: { port: 1421, strictPort: true, host: "127.0.0.1" },
  build: { outDir: "dist", emptyOutDir: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
