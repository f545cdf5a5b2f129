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

describe("build settings", () => {
  it("come from build-settings.json and the fixed values of this build", () => {
    const file = JSON.parse(readFileSync(resolve(__dirname, "../../../build-settings.json"), "utf8"));
    expect(settings.BACKEND_BASE_URL).toBe(file.backend_base_url);
    expect(settings.WEB_LOGIN_URL).toBe(file.web_login_url);
    expect(settings.AUTH_PUBLISHABLE_KEY).toBe(file.auth_publishable_key);
    expect(settings.VAULT_PASSWORD).toBe(file.vault_password);
    expect(settings.FEATURE_CLIENT_STATE_SYNC).toBe(true);
    expect(settings.FEATURE_IGDB_PERSIST).toBe(true);
    expect(settings.BILLING_PAGE_URL).toBe("");
  });
});
