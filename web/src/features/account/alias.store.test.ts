import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { clientStateEngine } from "../sync/clientState.store";
import { ALIAS_PREFS_KEY, readAliasPrefs, setUserAlias, userAlias } from "./alias.store";

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
});
afterEach(() => fake.uninstall());

describe("the stored alias", () => {
  it.each<[string, string | null, string | null]>([
    ["missing", null, null],
    ["unparsable", "{", null],
    ["not an object", '"Ace"', null],
    ["stored", JSON.stringify({ user_alias: " Ace\n", schema_version: 1 }), "Ace"],
    ["too long", JSON.stringify({ user_alias: "z".repeat(81) }), null],
  ])("%s", (_n, text, want) => {
    if (text !== null) fake.storage.setItem(ALIAS_PREFS_KEY, text);
    expect(readAliasPrefs()).toEqual({ user_alias: want, schema_version: 1 });
  });

  it("setUserAlias cleans and writes the record", () => {
    setUserAlias("  Night\tOwl ");
    expect(userAlias()).toBe("Night Owl");
    expect(JSON.parse(fake.storage.getItem(ALIAS_PREFS_KEY)!)).toEqual({ user_alias: "Night Owl", schema_version: 1 });
  });

  it("the sync adapter applies a server record, re-reads another window's write and removes only the stored copy", () => {
    const adapter = clientStateEngine().adapterOf(ALIAS_PREFS_KEY)!;
    adapter.set({ user_alias: "From\nServer", schema_version: 1 });
    expect(adapter.get()).toEqual({ user_alias: "From Server", schema_version: 1 });
    fake.storage.setItem(ALIAS_PREFS_KEY, JSON.stringify({ user_alias: "Overlay", schema_version: 1 }));
    adapter.reload!();
    expect(userAlias()).toBe("Overlay");
    adapter.remove!();
    expect(fake.storage.getItem(ALIAS_PREFS_KEY)).toBeNull();
    expect(userAlias()).toBe("Overlay");
  });
});
