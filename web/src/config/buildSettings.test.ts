// @vitest-environment node
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import * as settings from "./buildSettings";

describe("isFlagOn", () => {
  const cases: Array<[string | null | undefined, boolean]> = [
    ["1", true],
    ["true", true],
    [" TRUE ", true],
    ["\t1\n", true],
    ["0", false],
    ["", false],
    ["yes", false],
    ["on", false],
    [null, false],
    [undefined, false],
  ];
  for (const [text, on] of cases) {
    it(`${JSON.stringify(text)} is ${on ? "on" : "off"}`, () => {
      expect(settings.isFlagOn(text)).toBe(on);
    });
  }
});

describe("authProviderOf", () => {
  const cases: Array<[string | null | undefined, settings.AuthProvider]> = [
    ["hosted", "hosted"],
    ["test", "test"],
    ["Test", "hosted"],
    [" test", "hosted"],
    ["", "hosted"],
    [undefined, "hosted"],
  ];
  for (const [text, provider] of cases) {
    it(`${JSON.stringify(text)} is ${provider}`, () => {
      expect(settings.authProviderOf(text)).toBe(provider);
    });
  }
});

describe("build settings", () => {
  // The file this run was built with, found here without the reader under test.
  const top = resolve(__dirname, "../../..");
  const chosen = process.env.KAVO_BUILD_SETTINGS;
  const path = chosen ? resolve(top, chosen) : resolve(top, "build-settings.json");

  it(`come from ${chosen ? "KAVO_BUILD_SETTINGS" : "build-settings.json"} and the fixed values of this build`, () => {
    const file = JSON.parse(readFileSync(path, "utf8"));
    expect(settings.BACKEND_BASE_URL).toBe(file.backend_base_url);
    expect(settings.WEB_LOGIN_URL).toBe(file.web_login_url);
    expect(settings.AUTH_PUBLISHABLE_KEY).toBe(file.auth_publishable_key);
    expect(settings.VAULT_PASSWORD).toBe(file.vault_password);
    expect(settings.MODEL_DOWNLOAD_BASE_URL).toBe(file.model_download_base_url);
    expect(settings.CATALOG_IMAGE_BASE_URL).toBe(file.catalog_image_base_url);
    expect(settings.AUTH_PROVIDER).toBe(file.auth_provider);
    expect(settings.FEATURE_CLIENT_STATE_SYNC).toBe(true);
    expect(settings.FEATURE_IGDB_PERSIST).toBe(true);
    expect(settings.BILLING_PAGE_URL).toBe("");
  });

  it.skipIf(chosen)("ship the hosted sign-in", () => {
    expect(settings.AUTH_PROVIDER).toBe("hosted");
  });
});
