import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createClientStateStore, type ClientStateStore } from "../../../test-backend/clientState.mjs";
import { setKavoTokenSource } from "../../backend/api";
import { FakeShell } from "../../native/fakeShell";
import {
  CLIENT_STATE_CHANGED_EVENT,
  clientStateEngine,
  linkClientStateSync,
  notifyLocalChange,
  registerSyncedKey,
  resetClientStateSync,
  startClientStateSync,
  stopClientStateSync,
} from "./clientState.store";
import { resetStateOwner, STATE_OWNER_KEY } from "./stateOwner";

const USER = "user_a";
let fake: FakeShell;
let store: ClientStateStore;
let value: unknown;
let reloads: number;
let removed: number;

function register(): void {
  registerSyncedKey("kavo.test.v1", {
    get: () => value,
    set: (v) => void (value = v),
    remove: () => void removed++,
    reload: () => {
      reloads++;
      value = JSON.parse(localStorage.getItem("kavo.test.v1") ?? "null");
    },
  });
}

const putValues = () =>
  store.log.filter((r) => r.method === "PUT").map((r) => (r.body as { entries: Array<{ value: unknown }> }).entries[0]!.value);

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
  fake = new FakeShell();
  store = createClientStateStore({ now: () => Date.now() });
  vi.stubGlobal("fetch", async (_url: string, init?: RequestInit) => {
    const a = init?.method === "PUT" ? store.put(USER, JSON.parse(String(init.body))) : store.get(USER);
    return new Response(JSON.stringify(a.body), { status: a.status });
  });
  setKavoTokenSource(() => "token");
  resetStateOwner();
  resetClientStateSync();
  value = 0;
  reloads = 0;
  removed = 0;
});
afterEach(() => {
  fake.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setKavoTokenSource(() => null);
});

async function signedInHub(): Promise<void> {
  fake.install("main");
  fake.storage.setItem(STATE_OWNER_KEY, USER);
  linkClientStateSync({ currentUserId: () => USER });
  register();
  await startClientStateSync();
}

describe("a key written in a window whose sync does not run", () => {
  it("is announced to the other windows", async () => {
    fake.install("popup");
    fake.storage.setItem(STATE_OWNER_KEY, USER);
    linkClientStateSync({ currentUserId: () => USER });
    register();
    const heard: unknown[] = [];
    await fake.bridge("main").listen(CLIENT_STATE_CHANGED_EVENT, (e) => void heard.push(e.payload));
    notifyLocalChange("kavo.test.v1");
    notifyLocalChange("kavo.unregistered.v1");
    await vi.advanceTimersByTimeAsync(0);
    expect(heard).toEqual([{ key: "kavo.test.v1" }]);
  });

  it("is re-read and pushed by the signed-in hub that hears it", async () => {
    await signedInHub();
    fake.storage.setItem("kavo.test.v1", JSON.stringify("from the overlay"));
    await fake.bridge("popup").emit(CLIENT_STATE_CHANGED_EVENT, { key: "kavo.test.v1" });
    await vi.advanceTimersByTimeAsync(0);
    expect(reloads).toBe(1);
    expect(clientStateEngine().dirtyKeys()).toEqual(["kavo.test.v1"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(putValues()).toEqual(["from the overlay"]);
  });

  it("a change in the hub itself is not announced", async () => {
    await signedInHub();
    const heard: unknown[] = [];
    await fake.bridge("popup").listen(CLIENT_STATE_CHANGED_EVENT, (e) => void heard.push(e.payload));
    value = 1;
    notifyLocalChange("kavo.test.v1");
    await vi.advanceTimersByTimeAsync(2000);
    expect(heard).toEqual([]);
    expect(putValues()).toEqual([1]);
  });
});

describe("sign-out", () => {
  it("pushes the change not yet sent before the local copy goes", async () => {
    await signedInHub();
    value = "last edit";
    notifyLocalChange("kavo.test.v1");
    await vi.advanceTimersByTimeAsync(300);
    await stopClientStateSync();
    expect(putValues()).toEqual(["last edit"]);
    expect(store.entry(USER, "kavo.test.v1")?.value).toBe("last edit");
    expect(removed).toBe(1);
    expect(clientStateEngine().isStarted()).toBe(false);
  });
});
