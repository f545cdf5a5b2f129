// Reads the build settings file for vite.config.ts (Node only; the page never imports it).
// The same file and the same checks as cmake/build_settings.cmake: build-settings.json at the
// top of the tree, or the file named by KAVO_BUILD_SETTINGS (relative to the top of the tree).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export const AUTH_PROVIDERS = ["hosted", "test"] as const;
export type AuthProvider = (typeof AUTH_PROVIDERS)[number];

/** Each key of the file and the `import.meta.env` name the page reads it under. */
export const SETTING_KEYS = {
  backend_base_url: "KAVO_BACKEND_BASE_URL",
  web_login_url: "KAVO_WEB_LOGIN_URL",
  auth_publishable_key: "KAVO_AUTH_PUBLISHABLE_KEY",
  vault_password: "KAVO_VAULT_PASSWORD",
  model_download_base_url: "KAVO_MODEL_DOWNLOAD_BASE_URL",
  catalog_image_base_url: "KAVO_CATALOG_IMAGE_BASE_URL",
  auth_provider: "KAVO_AUTH_PROVIDER",
} as const;

/** The settings file of this build: `env.KAVO_BUILD_SETTINGS` when set and not empty. */
export function settingsFilePath(topDir: string, env: Record<string, string | undefined>): string {
  const chosen = env.KAVO_BUILD_SETTINGS;
  return chosen ? resolve(topDir, chosen) : resolve(topDir, "build-settings.json");
}

/** The page's values, by `import.meta.env` name. Throws an error naming the file (and the key). */
export function readSettingsFile(file: string): Record<string, string> {
  const fail = (what: string): never => {
    throw new Error(`build settings ${file}: ${what}`);
  };
  let text = "";
  try {
    text = readFileSync(file, "utf8");
  } catch (e) {
    fail(e instanceof Error && "code" in e && e.code === "ENOENT" ? "no such file" : `cannot read (${String(e)})`);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    fail(`not valid JSON (${e instanceof Error ? e.message : String(e)})`);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) fail("expected a JSON object");
  const record = parsed as Record<string, unknown>;
  const out: Record<string, string> = {};
  for (const [key, envName] of Object.entries(SETTING_KEYS)) {
    if (!Object.hasOwn(record, key)) fail(`"${key}" is missing`);
    const value = record[key];
    if (typeof value !== "string") fail(`"${key}" must be a string`);
    out[envName] = value as string;
  }
  const provider = out.KAVO_AUTH_PROVIDER!;
  if (!(AUTH_PROVIDERS as readonly string[]).includes(provider)) {
    fail(`"auth_provider" must be "hosted" or "test", not "${provider}"`);
  }
  return out;
}
