import { describe, expect, it } from "vitest";
import type { GameCandidate, GameDetectionSnapshot } from "../games/detection";
import { candidateDetail, candidateName, detectorGroups, sourceLabel, unknownProcessDetail } from "./detectorRows";

const candidate = (fields: Partial<GameCandidate>): GameCandidate => ({ status: "installed", confidence: 0.7, ...fields }) as GameCandidate;
const snapshot = (candidates: GameCandidate[]): GameDetectionSnapshot => ({ scanned_at: 1, platform: "linux", candidates, errors: [] });

describe("detectorGroups", () => {
  it("puts installed and launchable candidates in one group and leaves out empty groups", () => {
    const groups = detectorGroups(
      snapshot([
        candidate({ status: "launchable", game_name: "Portal 2" }),
        candidate({ status: "unknown_running", process_name: "game.exe" }),
        candidate({ status: "installed", game_name: "Portal" }),
      ]),
    );
    expect(groups.map((g) => [g.id, g.label, g.rows.map(candidateName)])).toEqual([
      ["installed", "Installed", ["Portal 2", "Portal"]],
      ["unknown", "Unknown", ["game.exe"]],
    ]);
  });

  it("keeps the order running, installed, unknown and has no group without a snapshot", () => {
    const groups = detectorGroups(
      snapshot([candidate({ status: "unknown_running" }), candidate({ status: "installed" }), candidate({ status: "running" })]),
    );
    expect(groups.map((g) => g.id)).toEqual(["running", "installed", "unknown"]);
    expect(detectorGroups(null)).toEqual([]);
    expect(detectorGroups(snapshot([]))).toEqual([]);
  });
});

describe("a detector row", () => {
  const names: Array<[Partial<GameCandidate>, string]> = [
    [{ game_name: "Elden Ring", guessed_name: "Elden", process_name: "eldenring.exe" }, "Elden Ring"],
    [{ guessed_name: "Elden", process_name: "eldenring.exe" }, "Elden"],
    [{ process_name: "eldenring.exe" }, "eldenring.exe"],
    [{}, "Unknown game"],
  ];
  for (const [fields, want] of names) it(`is named ${want}`, () => expect(candidateName(candidate(fields))).toBe(want));

  const sources: Array<[string | undefined, string]> = [
    ["steam_manifest", "Steam"],
    ["user_binding", "Your link"],
    ["unknown_process", "Unknown process"],
    ["gog_galaxy", "gog_galaxy"],
    [undefined, "Detection"],
  ];
  for (const [source, want] of sources) it(`labels the source ${String(source)} as ${want}`, () => expect(sourceLabel(source)).toBe(want));

  it("details the process, pid, the install folder's last two segments and the Steam app", () => {
    expect(
      candidateDetail(
        candidate({ process_name: "portal2_linux", pid: 0, install_path: "/home/p/.steam/steam/steamapps/common/Portal 2", steam_app_id: 620 }),
      ),
    ).toBe("portal2_linux · pid 0 · common / Portal 2 · Steam app 620");
    expect(candidateDetail(candidate({ install_path: "C:\\Games\\Elden Ring\\Game" }))).toBe("Elden Ring / Game");
    expect(candidateDetail(candidate({}))).toBe("");
  });

  it("an unknown process shows its name and where its executable lies", () => {
    expect(unknownProcessDetail(candidate({ process_name: "game.exe", executable_path: "D:\\Games\\Mystery\\bin\\game.exe" }))).toBe(
      "game.exe · bin / game.exe",
    );
    expect(unknownProcessDetail(candidate({ process_name: "game.exe" }))).toBe("game.exe");
  });
});
