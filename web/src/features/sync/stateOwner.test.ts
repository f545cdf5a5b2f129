import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, MemoryStorage } from "../../native/fakeShell";
import {
  checkStateOwner,
  completePendingWipe,
  isOwnerVerified,
  listenStateOwnerChanges,
  OWNER_WIPED_KEYS,
  PENDING_WIPE_KEY,
  resetStateOwner,
  STATE_OWNER_CHANGED_EVENT,
  STATE_OWNER_KEY,
} from "./stateOwner";

// Keys a switch must leave alone: synced but not the account's data, and the owner marks' neighbours.
const KEPT = ["kavo.ui_locale.v1", "kavo.hotkey_prefs.v1", "kavo.overlay_prefs.v4", "kavo.skin.v1", "kavo.running-activity.v1"];

let storage: MemoryStorage;
let reloads: number;
let warnings: string[];
let emitted: string[];

function fill(): void {
  for (const key of [...OWNER_WIPED_KEYS, ...KEPT]) storage.setItem(key, `"${key}"`);
}
const present = () => [...OWNER_WIPED_KEYS, ...KEPT].filter((k) => storage.getItem(k) !== null);

beforeEach(() => {
  storage = new MemoryStorage();
  reloads = 0;
  warnings = [];
  emitted = [];
  resetStateOwner({
    storage: () => storage,
    hasNativeShell: () => true,
    emit: async (e) => void emitted.push(e),
    reload: () => void reloads++,
    warn: (t) => void warnings.push(t),
  });
  fill();
});

describe("checkStateOwner", () => {
  it.each<[string, string | null, string | null, unknown, string, boolean]>([
    ["a fresh machine adopts the first user", null, null, "u1", "adopted", false],
    ["the same user again", "u1", null, " u1 ", "unchanged", false],
    ["another user switches", "u1", null, "u2", "switched", true],
    ["an empty id is skipped", "u1", null, "  ", "skipped", false],
    ["a non-text id is skipped", "u1", null, 42, "skipped", false],
    ["a mark for this user is pending", "u1", "u2", "u2", "pending", false],
    ["a mark for someone else switches", "u1", "u2", "u3", "switched", true],
  ])("%s", (_n, owner, mark, id, result, wiped) => {
    if (owner !== null) storage.setItem(STATE_OWNER_KEY, owner);
    if (mark !== null) storage.setItem(PENDING_WIPE_KEY, mark);
    expect(checkStateOwner(id)).toBe(result);
    expect(present()).toEqual(wiped ? KEPT : [...OWNER_WIPED_KEYS, ...KEPT]);
    expect(reloads).toBe(wiped ? 1 : 0);
    expect(emitted).toEqual(wiped ? [STATE_OWNER_CHANGED_EVENT] : []);
  });

  it("a switch wipes the 16 keys, marks the new user, reloads once and is verified after the next start", () => {
    storage.setItem(STATE_OWNER_KEY, "u1");
    expect(OWNER_WIPED_KEYS).toHaveLength(16);
    expect(checkStateOwner("u2")).toBe("switched");
    expect(storage.getItem(PENDING_WIPE_KEY)).toBe("u2");
    expect(storage.getItem(STATE_OWNER_KEY)).toBe("u1");
    expect(warnings).toEqual(["[state-owner] account switch: wiped 16 local user-data keys, reloading"]);
    expect(isOwnerVerified("u2")).toBe(false);
    checkStateOwner("u3");
    expect(reloads).toBe(1);

    // The next page.
    resetStateOwner({ storage: () => storage, warn: (t) => void warnings.push(t) });
    fill();
    expect(completePendingWipe()).toBe(true);
    expect(present()).toEqual(KEPT);
    expect(storage.getItem(STATE_OWNER_KEY)).toBe("u3");
    expect(storage.getItem(PENDING_WIPE_KEY)).toBeNull();
    expect(isOwnerVerified(" u3")).toBe(true);
    expect(checkStateOwner("u3")).toBe("unchanged");
  });

  it("a mark that cannot be written falls back to a single phase", () => {
    storage.setItem(STATE_OWNER_KEY, "u1");
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (k: string, v: string) => {
      if (k === PENDING_WIPE_KEY) throw new Error("quota");
      setItem(k, v);
    };
    expect(checkStateOwner("u2")).toBe("switched");
    expect(storage.getItem(STATE_OWNER_KEY)).toBe("u2");
    expect(warnings[0]).toMatch(/ \(pending-wipe marker could not be armed — single-phase fallback\)$/);
  });

  it("unreadable storage skips the check", () => {
    resetStateOwner({
      storage: () => {
        throw new Error("denied");
      },
    });
    expect(checkStateOwner("u1")).toBe("skipped");
    expect(completePendingWipe()).toBe(false);
    expect(isOwnerVerified("u1")).toBe(false);
  });
});

describe("completePendingWipe", () => {
  it.each<[string, string | null, string | null, boolean, boolean]>([
    ["no mark", "u1", null, false, false],
    ["a mark equal to the owner is only removed", "u1", "u1", false, false],
    ["an interrupted switch is completed", "u1", "u2", true, true],
  ])("%s", (_n, owner, mark, result, wiped) => {
    if (owner !== null) storage.setItem(STATE_OWNER_KEY, owner);
    if (mark !== null) storage.setItem(PENDING_WIPE_KEY, mark);
    expect(completePendingWipe()).toBe(result);
    expect(storage.getItem(PENDING_WIPE_KEY)).toBeNull();
    expect(present()).toEqual(wiped ? KEPT : [...OWNER_WIPED_KEYS, ...KEPT]);
  });

  it("an owner that cannot be written leaves the mark for the next start", () => {
    storage.setItem(STATE_OWNER_KEY, "u1");
    storage.setItem(PENDING_WIPE_KEY, "u2");
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (k: string, v: string) => {
      if (k === STATE_OWNER_KEY) throw new Error("quota");
      setItem(k, v);
    };
    expect(completePendingWipe()).toBe(false);
    expect(storage.getItem(PENDING_WIPE_KEY)).toBe("u2");
  });
});

describe("the other window", () => {
  let fake: FakeShell;
  afterEach(() => fake.uninstall());

  it("hears a switch and reloads once", async () => {
    fake = new FakeShell();
    fake.install("popup");
    resetStateOwner({ reload: () => void reloads++ });
    await listenStateOwnerChanges();
    await listenStateOwnerChanges();
    expect(fake.listenerCount("popup", STATE_OWNER_CHANGED_EVENT)).toBe(1);
    await fake.emitFromNative(STATE_OWNER_CHANGED_EVENT);
    await fake.emitFromNative(STATE_OWNER_CHANGED_EVENT);
    expect(reloads).toBe(1);
  });
});
