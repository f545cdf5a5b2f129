// What a game card shows under its art and which action it offers first.
import { translate } from "../../i18n/translate";
import type { HubGame } from "../games/hubGames";

export type CardMeta = { kind: "status"; label: string } | { kind: "last"; text: string } | null;

/** A running game shows its status; another its `last` text unless that is empty or the plain "added". */
export function cardMeta(game: Pick<HubGame, "status" | "statusLabel" | "last">): CardMeta {
  if (game.status === "detected" || (game.status as string) === "running") return { kind: "status", label: game.statusLabel };
  const last = game.last.trim();
  if (last === "" || game.last === translate("hub.game.last.added")) return null;
  return { kind: "last", text: game.last };
}

export type CardAction = "session" | "play" | "session-secondary";

export function cardAction(status: HubGame["status"], canLaunch: boolean): CardAction {
  if (status === "detected") return "session";
  return canLaunch ? "play" : "session-secondary";
}
