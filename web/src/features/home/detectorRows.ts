// The detection details: candidates grouped by what detection saw, each with its name,
// source and the facts behind it.
import { translate, type TranslationKey } from "../../i18n/translate";
import type { GameCandidate, GameDetectionSnapshot } from "../games/detection";

export interface DetectorGroup {
  id: "running" | "installed" | "unknown";
  label: string;
  rows: GameCandidate[];
}

const GROUPS: ReadonlyArray<{ id: DetectorGroup["id"]; key: TranslationKey; has: (status: string) => boolean }> = [
  { id: "running", key: "hub.detector.group.running", has: (s) => s === "running" },
  { id: "installed", key: "hub.detector.group.installed", has: (s) => s === "installed" || s === "launchable" },
  { id: "unknown", key: "hub.detector.group.unknown", has: (s) => s === "unknown_running" },
];

/** The non-empty groups in the order running, installed (with launchable), unknown. */
export function detectorGroups(snapshot: GameDetectionSnapshot | null): DetectorGroup[] {
  const candidates = snapshot?.candidates ?? [];
  return GROUPS.map((g) => ({ id: g.id, label: translate(g.key), rows: candidates.filter((c) => g.has(c.status)) })).filter(
    (g) => g.rows.length > 0,
  );
}

export function candidateName(c: GameCandidate): string {
  return c.game_name || c.guessed_name || c.process_name || translate("hub.detector.row.unknown_name");
}

const KNOWN_SOURCES = new Set(["process", "user_binding", "steam_manifest", "epic_manifest", "install_path", "unknown_process"]);

export function sourceLabel(source: string | undefined): string {
  if (!source) return translate("hub.detector.source.fallback");
  return KNOWN_SOURCES.has(source) ? translate(`hub.detector.source.${source}` as TranslationKey) : source;
}

/** The last `count` segments of a Windows or POSIX path, joined with " / ". */
export function lastSegments(path: string, count: number): string {
  return path
    .split(/[\\/]+/)
    .filter((s) => s !== "")
    .slice(-count)
    .join(" / ");
}

export function candidateDetail(c: GameCandidate): string {
  const parts: string[] = [];
  if (c.process_name) parts.push(c.process_name);
  if (typeof c.pid === "number") parts.push(translate("hub.detector.detail.pid", { pid: c.pid }));
  if (c.install_path) {
    const tail = lastSegments(c.install_path, 2);
    if (tail !== "") parts.push(tail);
  }
  if (c.steam_app_id !== undefined) parts.push(translate("hub.detector.detail.steam_appid", { appId: c.steam_app_id }));
  return parts.join(" · ");
}

/** An unknown process's second line: its process name and where its executable lies. */
export function unknownProcessDetail(c: GameCandidate): string {
  const name = c.process_name ?? "";
  if (!c.executable_path) return name;
  return `${name} · ${lastSegments(c.executable_path, 2)}`;
}
