import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addAlias, keyedDebouncer, removeAlias, snapVoiceSpeed } from "./editorRules";

describe("keyedDebouncer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("fires once with the latest value of the id it was scheduled for", () => {
    const fired: Array<[string, string]> = [];
    const d = keyedDebouncer<string>((id, v) => fired.push([id, v]), 500);
    d.schedule("a", "A");
    vi.advanceTimersByTime(400);
    d.schedule("a", "AB");
    vi.advanceTimersByTime(400);
    expect(fired).toEqual([]);
    vi.advanceTimersByTime(100);
    expect(fired).toEqual([["a", "AB"]]);
    vi.advanceTimersByTime(1000);
    expect(fired).toHaveLength(1);
  });

  it("flush fires at once under the slot's own id; an empty slot fires nothing", () => {
    const fired: Array<[string, number]> = [];
    const d = keyedDebouncer<number>((id, v) => fired.push([id, v]), 500);
    d.flush();
    d.schedule("a", 1);
    d.flush();
    d.schedule("b", 2);
    vi.advanceTimersByTime(500);
    expect(fired).toEqual([
      ["a", 1],
      ["b", 2],
    ]);
  });

  it("cancel empties the slot", () => {
    const cb = vi.fn();
    const d = keyedDebouncer<number>(cb, 100);
    d.schedule("a", 1);
    d.cancel();
    d.flush();
    vi.advanceTimersByTime(200);
    expect(cb).not.toHaveBeenCalled();
    expect(d.pendingId()).toBeUndefined();
  });
});

describe("aliases", () => {
  it.each([
    ["normalised and appended", ["kavo"], "  Boss ", ["kavo", "boss"]],
    ["empty", ["kavo"], "   ", undefined],
    ["already there", ["kavo"], "KAVO", undefined],
    ["list full", ["1", "2", "3", "4", "5", "6", "7", "8"], "nine", undefined],
  ])("%s", (_n, list, typed, expected) => {
    expect(addAlias(list, typed)).toEqual(expected);
  });
  it("remove drops every equal entry", () => {
    expect(removeAlias(["a", "b", "a"], "a")).toEqual(["b"]);
  });
});

describe("snapVoiceSpeed", () => {
  it.each([
    [1.25, 1],
    [1.75, 1.5],
    [0.1, 0.5],
    [9, 2],
    [undefined, 1],
    [Number.NaN, 1],
  ])("%s → %s", (value, snapped) => {
    expect(snapVoiceSpeed(value)).toBe(snapped);
  });
});
