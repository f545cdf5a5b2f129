import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "../fakeShell";
import {
  bindGameExecutable,
  detectGamesSnapshot,
  ignoreGameProcess,
  launchGame,
  listGameDetectionStore,
  selectGameExecutable,
} from "./games";
import { localFileUrl, removeVisualImageCopy, selectVisualImage } from "./visuals";

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
});
afterEach(() => fake.uninstall());

const candidate = {
  confidence: 0.76,
  game_name: "Portal 2",
  install_path: "/home/p/.steam/steam/steamapps/common/Portal 2",
  launch_uri: "steam://rungameid/620",
  launcher: "steam",
  matched_at: 5,
  reason: "steam_manifest_installed",
  source: "steam_manifest",
  status: "launchable",
  steam_app_id: 620,
};

describe("detectGamesSnapshot", () => {
  it("answers the snapshot with each candidate's keys as sent", async () => {
    fake.handle("detect_games_snapshot", () => ({ scanned_at: 9, platform: "windows", candidates: [candidate], errors: ["steam: x"] }));
    expect(await detectGamesSnapshot()).toEqual({ scanned_at: 9, platform: "windows", candidates: [candidate], errors: ["steam: x"] });
  });

  it.each([
    ["no errors list", { scanned_at: 9, platform: "windows", candidates: [] }],
    ["a candidate without a status", { scanned_at: 9, platform: "windows", candidates: [{ ...candidate, status: undefined }], errors: [] }],
    ["a fractional pid", { scanned_at: 9, platform: "windows", candidates: [{ ...candidate, pid: 1.5 }], errors: [] }],
    ["a name that is not a text", { scanned_at: 9, platform: "windows", candidates: [{ ...candidate, game_name: 3 }], errors: [] }],
    ["an error that is not a text", { scanned_at: 9, platform: "windows", candidates: [], errors: [1] }],
  ])("refuses %s", async (_n, answer) => {
    fake.handle("detect_games_snapshot", () => answer);
    expect(await rejection(detectGamesSnapshot())).toMatch(/^unexpected answer of detect_games_snapshot/);
  });
});

describe("launch, bind and ignore", () => {
  it("sends the launch target and reads the result", async () => {
    fake.handle("launch_game", () => ({ kind: "steam_uri", pid: null, started_at: 77 }));
    expect(await launchGame({ kind: "steam_uri", app_id: 620 })).toEqual({ kind: "steam_uri", pid: null, started_at: 77 });
    expect(fake.invokes.at(-1)!.args).toEqual({ target: { kind: "steam_uri", app_id: 620 } });
    fake.handle("launch_game", () => ({ kind: "executable", pid: "12", started_at: 77 }));
    expect(await rejection(launchGame({ kind: "executable", path: "/g" }))).toMatch(/^unexpected answer of launch_game/);
  });

  it("passes the native failure text on", async () => {
    fake.handle("launch_game", () => {
      throw "validation:denylisted:steam.exe";
    });
    expect(await rejection(launchGame({ kind: "executable", path: "C:\\Steam\\steam.exe" }))).toBe("validation:denylisted:steam.exe");
  });

  it("binds with the catalogue id only when it is a whole number", async () => {
    fake.handle("bind_game_executable", () => ({ version: 1, user_bindings: [] }));
    await bindGameExecutable({ game_id: "g", game_name: "G", igdb_id: null, executable_path: "/g.exe" });
    await bindGameExecutable({ game_id: "g", game_name: "G", igdb_id: 72, executable_path: "/g.exe" });
    expect(fake.invokes.map((i) => i.args)).toEqual([
      { args: { game_id: "g", game_name: "G", executable_path: "/g.exe" } },
      { args: { game_id: "g", game_name: "G", executable_path: "/g.exe", igdb_id: 72 } },
    ]);
  });

  it("ignores a process with or without its path", async () => {
    fake.handle("ignore_game_process", () => ({ version: 1 }));
    await ignoreGameProcess("x.exe", undefined, "never_ask");
    await ignoreGameProcess("x.exe", "/x.exe", "ignore_once");
    expect(fake.invokes.map((i) => i.args)).toEqual([
      { args: { executable_name: "x.exe", mode: "never_ask" } },
      { args: { executable_name: "x.exe", executable_path: "/x.exe", mode: "ignore_once" } },
    ]);
  });

  it("lists the store's bindings and refuses a malformed one", async () => {
    const b = { game_id: "g", game_name: "G", executable_name: "g.exe", executable_path: "/g/g.exe", source: "manual_exe", created_at: 1 };
    fake.handle("list_game_detection_store", () => ({ version: 1, user_bindings: [b], ignored_processes: [] }));
    expect(await listGameDetectionStore()).toEqual({
      user_bindings: [{ game_id: "g", game_name: "G", executable_name: "g.exe", executable_path: "/g/g.exe", source: "manual_exe" }],
    });
    fake.handle("list_game_detection_store", () => ({ user_bindings: [{ ...b, executable_path: 5 }] }));
    expect(await rejection(listGameDetectionStore())).toMatch(/^unexpected answer of list_game_detection_store/);
  });
});

describe("pickers", () => {
  it.each([
    ["select_game_executable", selectGameExecutable],
    ["select_visual_image", selectVisualImage],
  ] as const)("%s answers a path or null and refuses anything else", async (cmd, pick) => {
    let answer: unknown = "/tmp/a.png";
    fake.handle(cmd, () => answer);
    expect(await pick("Title", "Filter")).toBe("/tmp/a.png");
    expect(fake.invokes.at(-1)!.args).toEqual({ title: "Title", filterLabel: "Filter" });
    answer = null;
    expect(await pick("Title", "Filter")).toBeNull();
    answer = 3;
    expect(await rejection(pick("Title", "Filter"))).toMatch(new RegExp(`^unexpected answer of ${cmd}`));
  });

  it("removes a copy and makes file addresses", async () => {
    fake.handle("remove_visual_image_copy", (args) => args.path === "/d/game-visuals/1-0-a.png");
    expect(await removeVisualImageCopy("/d/game-visuals/1-0-a.png")).toBe(true);
    expect(await removeVisualImageCopy("/elsewhere")).toBe(false);
    expect(localFileUrl("/d/game-visuals/a b.png")).toBe("kavo-file://localhost/d/game-visuals/a%20b.png");
    fake.uninstall();
    expect(localFileUrl("/d/x.png")).toBeNull();
  });
});
