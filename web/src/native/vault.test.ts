import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "./fakeShell";
import { initializeVault } from "./vault";

// Bytes of this realm: jsdom hands out its own Uint8Array from TextEncoder.
const text = (s: string) => Uint8Array.from(new TextEncoder().encode(s));

describe("vault inside the shell", () => {
  let fake: FakeShell;
  let snapshotPath: string;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
    snapshotPath = `${fake.paths.appDataDir}/kavo-auth.stronghold`;
  });
  afterEach(() => fake.uninstall());

  it("keeps records across a restart once the snapshot is saved, and only then", async () => {
    const snapshot = await initializeVault(snapshotPath, "pass-word-one-v1");
    const store = await snapshot.createClient("kavo-auth");
    await store.insert("session_id", text("s-123"));
    await store.insert("pending_auth_state", text("ab".repeat(32)));
    await expect(store.get("session_id")).resolves.toEqual(text("s-123"));
    await snapshot.save();
    await store.insert("session_id", text("unsaved"));
    expect(fake.vault.savedRecord(snapshotPath, "kavo-auth", "session_id")).toEqual(text("s-123"));

    fake.vault.restart();
    const again = await (await initializeVault(snapshotPath, "pass-word-one-v1")).loadClient("kavo-auth");
    await expect(again.get("session_id")).resolves.toEqual(text("s-123"));
    await expect(again.remove("pending_auth_state")).resolves.toEqual(text("ab".repeat(32)));
    await expect(again.remove("pending_auth_state")).resolves.toBeNull();
    await expect(again.get("pending_auth_state")).resolves.toBeNull();
  });

  it("sends the arguments the shell reads", async () => {
    const snapshot = await initializeVault(snapshotPath, "pw");
    const store = await snapshot.createClient("kavo-auth");
    await store.insert("k", new Uint8Array([0, 127, 255]));
    await store.get("k");
    await store.remove("k");
    await snapshot.save();
    await snapshot.loadClient("kavo-auth");
    const at = { snapshotPath };
    const record = { snapshotPath, client: "kavo-auth", key: "k" };
    expect(fake.invokes.map((i) => [i.cmd, i.args])).toEqual([
      ["plugin:vault|initialize", { ...at, password: "pw" }],
      ["plugin:vault|create_client", { ...at, client: "kavo-auth" }],
      ["plugin:vault|save_store_record", { ...record, value: [0, 127, 255] }],
      ["plugin:vault|get_store_record", record],
      ["plugin:vault|remove_store_record", record],
      ["plugin:vault|save", at],
      ["plugin:vault|load_client", { ...at, client: "kavo-auth" }],
    ]);
  });

  it("rejects with the shell's texts", async () => {
    const snapshot = await initializeVault(snapshotPath, "right");
    await (await snapshot.createClient("kavo-auth")).insert("k", text("v"));
    await snapshot.save();
    fake.vault.restart();
    const outside = `${fake.paths.appDataDir}/../elsewhere.stronghold`;
    const cases: Array<{ call: () => Promise<unknown>; error: string }> = [
      {
        call: () => initializeVault(snapshotPath, "wrong"),
        error: "vault snapshot could not be opened: wrong password or damaged file",
      },
      { call: () => initializeVault(outside, "right"), error: `vault snapshot must be inside the app data folder: ${outside}` },
      {
        call: async () => (await initializeVault(snapshotPath, "right")).loadClient("other"),
        error: "vault client not found: other",
      },
    ];
    for (const c of cases) expect(await rejection(c.call())).toBe(c.error);
    fake.vault.restart();
    fake.handle("plugin:vault|initialize", () => null);
    const unopened = await initializeVault(snapshotPath, "right");
    expect(await rejection(unopened.save())).toBe(`vault snapshot is not initialised: ${snapshotPath}`);
  });

  it("rejects a record answer that is not bytes, without quoting it", async () => {
    const store = await (await initializeVault(snapshotPath, "pw")).createClient("kavo-auth");
    const answers: unknown[] = ["the-secret", [1, 256], [1.5], [-1], { 0: 1 }, [true]];
    for (const a of answers) {
      fake.handle("plugin:vault|get_store_record", () => a);
      const error = await rejection(store.get("k"));
      expect(error).toBe(
        "unexpected answer of plugin:vault|get_store_record: expected record bytes (whole numbers 0..255) or null",
      );
    }
    fake.handle("plugin:vault|remove_store_record", () => "the-secret");
    expect(String(await rejection(store.remove("k")))).not.toContain("the-secret");
  });

  it("is refused to the overlay window", async () => {
    fake.install("popup");
    expect(await rejection(initializeVault(snapshotPath, "pw"))).toBe("Command plugin:vault|initialize not allowed by ACL");
  });
});

describe("vault outside the shell", () => {
  it("rejects with the bridge's text", async () => {
    delete window.__KAVO_SHELL__;
    expect(await rejection(initializeVault("/x/kavo-auth.stronghold", "pw"))).toBe(
      "native shell unavailable: cannot invoke plugin:vault|initialize",
    );
  });
});
