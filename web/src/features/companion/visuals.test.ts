import { describe, expect, it } from "vitest";
import {
  companionVisualForState,
  firstVisualRef,
  isAllowedImageUrl,
  isAllowedVisualUrl,
  phaseToVisualState,
  pickVariant,
  visualForState,
  type VariantSet,
  type VisualDescriptor,
} from "./visuals";

const png = (ref: string): VisualDescriptor => ({ kind: "png", ref });

describe("phaseToVisualState", () => {
  const cases: Array<[string | undefined, string]> = [
    ["listening", "listening"],
    ["starting", "thinking"],
    ["transcribing_local", "thinking"],
    ["rag", "thinking"],
    ["deep", "thinking"],
    ["tts", "speaking"],
    ["answer", "speaking"],
    ["error", "error"],
    ["disconnected", "offline"],
    ["offline", "offline"],
    ["detected", "idle"],
    ["muted", "idle"],
    ["toString", "idle"],
    ["Listening", "idle"],
    [undefined, "idle"],
  ];
  for (const [phase, want] of cases) it(`${String(phase)} → ${want}`, () => expect(phaseToVisualState(phase)).toBe(want));
});

describe("pickVariant", () => {
  const three = [png("a"), png("b"), png("c")];
  const cases: Array<{ name: string; set: VariantSet; counter: number; random: number; want: string }> = [
    { name: "empty set draws the idle orb", set: { variants: [] }, counter: 0, random: 0, want: "classic-orb:idle" },
    { name: "one variant", set: { variants: [png("a")], policy: "sequential" }, counter: 5, random: 0, want: "a" },
    { name: "single takes the first", set: { variants: three, policy: "single" }, counter: 2, random: 0.9, want: "a" },
    { name: "sequential wraps", set: { variants: three, policy: "sequential" }, counter: 4, random: 0, want: "b" },
    { name: "random", set: { variants: three, policy: "random" }, counter: 0, random: 0.7, want: "c" },
    { name: "no policy is random", set: { variants: three }, counter: 0, random: 0.4, want: "b" },
    { name: "random of 1.0 stays in range", set: { variants: three }, counter: 0, random: 1, want: "c" },
    { name: "unknown policy takes the first", set: { variants: three, policy: "shuffle" }, counter: 2, random: 0.9, want: "a" },
  ];
  for (const c of cases) it(c.name, () => expect(pickVariant(c.set, c.counter, () => c.random).ref).toBe(c.want));

  it("sequential shows 0, 1, 2, 0 on four entries", () => {
    const visuals = { speaking: { variants: three, policy: "sequential" } };
    expect([0, 1, 2, 3].map((n) => visualForState(visuals, "speaking", n).ref)).toEqual(["a", "b", "c", "a"]);
  });

  it("a plain descriptor is itself; a state without an entry is the classic orb", () => {
    expect(visualForState({ idle: png("i") }, "idle", 0)).toEqual(png("i"));
    expect(visualForState({ idle: png("i") }, "error", 0)).toEqual({ kind: "css", ref: "classic-orb:error" });
    expect(visualForState(null, "offline", 0)).toEqual({ kind: "css", ref: "classic-orb:offline" });
  });
});

describe("companion helpers", () => {
  it("companionVisualForState falls back to idle, then none", () => {
    expect(companionVisualForState({ overlayVisuals: { idle: png("i"), error: png("e") } }, "error")).toEqual(png("e"));
    expect(companionVisualForState({ overlayVisuals: { idle: png("i") } }, "thinking")).toEqual(png("i"));
    expect(companionVisualForState({ overlayVisuals: { error: png("e") } }, "thinking")).toBeUndefined();
    expect(companionVisualForState({}, "idle")).toBeUndefined();
  });

  it("firstVisualRef takes the first present state in order", () => {
    expect(firstVisualRef({ speaking: png("s"), listening: { variants: [png("l")] } })).toBe("l");
    expect(firstVisualRef({ offline: png("o") })).toBeUndefined();
    expect(firstVisualRef(undefined)).toBeUndefined();
  });
});

describe("isAllowedVisualUrl", () => {
  const origin = "kavo://localhost";
  const cases: Array<[string, boolean]> = [
    ["data:image/png;base64,AAAA", true],
    ["blob:kavo://localhost/1234", true],
    ["/assets/cat.gif", true],
    ["kavo-file://localhost/opt/kavo/assets/overlay/cat/idle.gif", true],
    ["kavo://localhost/assets/a.riv", true],
    ["https://evil.example/track.gif", false],
    ["http://127.0.0.1:8080/a.png", false],
    ["//evil.example/a.png", false],
    ["/\\evil.example/a.png", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["kavo-file://elsewhere/x", false],
    ["", false],
  ];
  for (const [url, want] of cases) it(`${url || "(empty)"} → ${want}`, () => expect(isAllowedVisualUrl(url, origin)).toBe(want));
});

describe("isAllowedImageUrl", () => {
  const origin = "kavo://localhost";
  const cases: Array<[string, boolean]> = [
    ["https://cdn.example.org/agents/idle.png", true],
    ["http://127.0.0.1:8080/a.png", true],
    ["data:image/png;base64,AAAA", true],
    ["kavo-file://localhost/opt/kavo/assets/overlay/cat/idle.gif", true],
    ["https://user:secret@cdn.example.org/a.png", false],
    ["//evil.example/a.png", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["ftp://files.example.org/a.png", false],
  ];
  for (const [url, want] of cases) it(`${url} → ${want}`, () => expect(isAllowedImageUrl(url, origin)).toBe(want));
});
