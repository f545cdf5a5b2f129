// @vitest-environment node
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { readSettingsFile, SETTING_KEYS, settingsFilePath } from "./buildSettingsFile";

const dir = mkdtempSync(join(tmpdir(), "kavo-build-settings-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const shipped: Record<string, unknown> = JSON.parse(
  readFileSync(resolve(__dirname, "../../../build-settings.json"), "utf8"),
);

function write(name: string, text: string): string {
  const file = join(dir, name);
  writeFileSync(file, text);
  return file;
}

describe("settingsFilePath", () => {
  const cases: Array<{ name: string; value: string | undefined; path: string }> = [
    { name: "unset", value: undefined, path: "/top/build-settings.json" },
    { name: "empty", value: "", path: "/top/build-settings.json" },
    { name: "absolute", value: "/etc/kavo/ci.json", path: "/etc/kavo/ci.json" },
    { name: "relative to the top of the tree", value: "ci/../ci/test.json", path: "/top/ci/test.json" },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(settingsFilePath("/top", { KAVO_BUILD_SETTINGS: c.value })).toBe(c.path);
    });
  }
});

describe("readSettingsFile", () => {
  it("answers every key under its page name", () => {
    const values = Object.fromEntries(Object.keys(SETTING_KEYS).map((k) => [k, `v-${k}`]));
    values.auth_provider = "test";
    const file = write("all.json", JSON.stringify({ ...values, vault_salt: "ignored here", extra: 1 }));
    expect(readSettingsFile(file)).toEqual({
      KAVO_BACKEND_BASE_URL: "v-backend_base_url",
      KAVO_WEB_LOGIN_URL: "v-web_login_url",
      KAVO_AUTH_PUBLISHABLE_KEY: "v-auth_publishable_key",
      KAVO_VAULT_PASSWORD: "v-vault_password",
      KAVO_MODEL_DOWNLOAD_BASE_URL: "v-model_download_base_url",
      KAVO_CATALOG_IMAGE_BASE_URL: "v-catalog_image_base_url",
      KAVO_AUTH_PROVIDER: "test",
    });
  });

  it("reads the shipped file", () => {
    expect(() => readSettingsFile(resolve(__dirname, "../../../build-settings.json"))).not.toThrow();
  });

  const without = (key: string) => Object.fromEntries(Object.entries(shipped).filter(([k]) => k !== key));
  mkdirSync(join(dir, "a-folder"));
  const bad: Array<{ name: string; file: string; error: string }> = [
    { name: "missing file", file: join(dir, "nope.json"), error: "no such file" },
    { name: "a folder", file: join(dir, "a-folder"), error: "cannot read" },
    { name: "empty file", file: write("empty.json", ""), error: "not valid JSON" },
    { name: "malformed", file: write("malformed.json", '{"vault_password": "x",'), error: "not valid JSON" },
    { name: "an array", file: write("array.json", "[]"), error: "expected a JSON object" },
    { name: "null", file: write("null.json", "null"), error: "expected a JSON object" },
    { name: "missing key", file: write("missing.json", JSON.stringify(without("web_login_url"))), error: '"web_login_url" is missing' },
    {
      name: "missing image host",
      file: write("no-images.json", JSON.stringify(without("catalog_image_base_url"))),
      error: '"catalog_image_base_url" is missing',
    },
    {
      name: "number for a string",
      file: write("number.json", JSON.stringify({ ...shipped, backend_base_url: 443 })),
      error: '"backend_base_url" must be a string',
    },
    {
      name: "null for a string",
      file: write("nullkey.json", JSON.stringify({ ...shipped, model_download_base_url: null })),
      error: '"model_download_base_url" must be a string',
    },
    {
      name: "unknown sign-in provider",
      file: write("provider.json", JSON.stringify({ ...shipped, auth_provider: "Hosted" })),
      error: '"auth_provider" must be "hosted" or "test", not "Hosted"',
    },
  ];
  for (const c of bad) {
    it(`refuses: ${c.name}`, () => {
      expect(() => readSettingsFile(c.file)).toThrow(`build settings ${c.file}: ${c.error}`);
    });
  }
});
