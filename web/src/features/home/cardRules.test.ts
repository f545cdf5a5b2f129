import { describe, expect, it } from "vitest";
import { translate } from "../../i18n/translate";
import type { HubGame } from "../games/hubGames";
import { cardAction, cardMeta } from "./cardRules";

const game = (status: HubGame["status"], last: string, statusLabel = "label") => ({ status, last, statusLabel });

describe("cardMeta", () => {
  const added = translate("hub.game.last.added");
  const cases: Array<[string, ReturnType<typeof game>, ReturnType<typeof cardMeta>]> = [
    ["a running game shows its status label, not its last text", game("detected", translate("hub.game.last.running_now"), "Running"), { kind: "status", label: "Running" }],
    ["a library game only added shows nothing", game("added", added), null],
    ["a library game with a release year shows the year", game("added", "2011"), { kind: "last", text: "2011" }],
    ["a launchable game played before says so", game("launchable", translate("hub.game.last.recently_played")), { kind: "last", text: translate("hub.game.last.recently_played") }],
    ["an installed game shows its readiness", game("installed", translate("hub.game.last.installed")), { kind: "last", text: translate("hub.game.last.installed") }],
    ["an empty last text shows nothing", game("launchable", "  "), null],
  ];
  for (const [name, input, want] of cases) it(name, () => expect(cardMeta(input)).toEqual(want));
});

describe("cardAction", () => {
  const cases: Array<[HubGame["status"], boolean, ReturnType<typeof cardAction>]> = [
    ["detected", true, "session"],
    ["detected", false, "session"],
    ["launchable", true, "play"],
    ["added", true, "play"],
    ["installed", false, "session-secondary"],
    ["added", false, "session-secondary"],
  ];
  for (const [status, canLaunch, want] of cases) {
    it(`${status}, ${canLaunch ? "can" : "cannot"} launch → ${want}`, () => expect(cardAction(status, canLaunch)).toBe(want));
  }
});
