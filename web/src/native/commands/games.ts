// Game detection, executable bindings, ignored processes and launching on the native side.
// Answers of the wrong shape reject; failures reject with the command's error text.
import { invoke } from "../bridge";
import { unexpectedAnswer } from "../shellComponent";

export type CandidateStatus = "running" | "unknown_running" | "launchable" | "installed";

export interface GameCandidate {
  game_id?: string;
  game_name?: string;
  igdb_id?: number;
  status: string;
  confidence: number;
  source: string;
  matched_at?: number;
  process_name?: string;
  pid?: number;
  process_started_at?: number;
  install_path?: string;
  executable_path?: string;
  launcher?: string;
  steam_app_id?: number;
  launch_uri?: string;
  guessed_name?: string;
  reason?: string;
}

export interface GameDetectionSnapshot {
  scanned_at: number;
  platform: string;
  candidates: GameCandidate[];
  errors: string[];
}

export type NativeLaunchTarget =
  | { kind: "steam_uri"; app_id: number }
  | { kind: "executable"; path: string; args?: string[] }
  | { kind: "url"; url: string };

export interface LaunchResult {
  kind: string;
  pid: number | null;
  started_at: number;
}

export interface StoredBinding {
  game_id: string;
  game_name: string;
  executable_name: string;
  executable_path?: string;
  install_dir?: string;
  source: string;
}

/** The parts of the game-detection store the page reads. */
export interface GameDetectionStoreView {
  user_bindings: StoredBinding[];
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;
const optText = (v: unknown) => v === undefined || typeof v === "string";
const optCount = (v: unknown) => v === undefined || isCount(v);

const TEXT_KEYS = [
  "game_id",
  "game_name",
  "process_name",
  "install_path",
  "executable_path",
  "launcher",
  "launch_uri",
  "guessed_name",
  "reason",
] as const;
const COUNT_KEYS = ["igdb_id", "matched_at", "pid", "process_started_at", "steam_app_id"] as const;

function readCandidate(v: unknown): GameCandidate | null {
  if (!isObject(v) || typeof v.status !== "string" || typeof v.source !== "string") return null;
  if (typeof v.confidence !== "number" || !Number.isFinite(v.confidence)) return null;
  const out: GameCandidate = { status: v.status, confidence: v.confidence, source: v.source };
  for (const k of TEXT_KEYS) {
    if (!optText(v[k])) return null;
    if (typeof v[k] === "string") out[k] = v[k] as string;
  }
  for (const k of COUNT_KEYS) {
    if (!optCount(v[k])) return null;
    if (v[k] !== undefined) out[k] = v[k] as number;
  }
  return out;
}

/** One detection pass: running and installed games, and processes that look like games. */
export async function detectGamesSnapshot(): Promise<GameDetectionSnapshot> {
  const a = await invoke("detect_games_snapshot");
  const bad = () => unexpectedAnswer("detect_games_snapshot", "a detection snapshot");
  if (!isObject(a) || !isCount(a.scanned_at) || typeof a.platform !== "string") throw bad();
  if (!Array.isArray(a.candidates) || !Array.isArray(a.errors)) throw bad();
  const candidates: GameCandidate[] = [];
  for (const c of a.candidates) {
    const read = readCandidate(c);
    if (!read) throw bad();
    candidates.push(read);
  }
  if (!a.errors.every((e) => typeof e === "string")) throw bad();
  return { scanned_at: a.scanned_at, platform: a.platform, candidates, errors: a.errors as string[] };
}

/**
 * The system's file dialog for a game's executable, opened in `startFolder` when given: the
 * chosen path, or null when cancelled.
 */
export async function selectGameExecutable(title: string, filterLabel: string, startFolder?: string): Promise<string | null> {
  const a = await invoke("select_game_executable", startFolder ? { title, filterLabel, startFolder } : { title, filterLabel });
  if (a !== null && typeof a !== "string") throw unexpectedAnswer("select_game_executable", "a path or null");
  return a;
}

export interface BindExecutableArgs {
  game_id: string;
  game_name: string;
  igdb_id?: number | null;
  executable_path: string;
}

/** Records a user binding of an executable to a game in the detection store. */
export async function bindGameExecutable(args: BindExecutableArgs): Promise<void> {
  const sent: Json = { game_id: args.game_id, game_name: args.game_name, executable_path: args.executable_path };
  if (isCount(args.igdb_id) && args.igdb_id <= 0xffffffff) sent.igdb_id = args.igdb_id;
  const a = await invoke("bind_game_executable", { args: sent });
  if (!isObject(a)) throw unexpectedAnswer("bind_game_executable", "the detection store");
}

export type IgnoreMode = "ignore_once" | "never_ask";

/** Keeps the detector from offering a process again (for a day, or for good). */
export async function ignoreGameProcess(executableName: string, executablePath: string | undefined, mode: IgnoreMode): Promise<void> {
  const sent: Json = { executable_name: executableName, mode };
  if (executablePath !== undefined) sent.executable_path = executablePath;
  const a = await invoke("ignore_game_process", { args: sent });
  if (!isObject(a)) throw unexpectedAnswer("ignore_game_process", "the detection store");
}

/** Starts a game; its result tells when. */
export async function launchGame(target: NativeLaunchTarget): Promise<LaunchResult> {
  const a = await invoke("launch_game", { target: { ...target } });
  if (!isObject(a) || typeof a.kind !== "string" || !isCount(a.started_at) || (a.pid !== null && !isCount(a.pid))) {
    throw unexpectedAnswer("launch_game", "a launch result");
  }
  return { kind: a.kind, pid: a.pid as number | null, started_at: a.started_at };
}

function readStoredBinding(v: unknown): StoredBinding | null {
  if (!isObject(v)) return null;
  const { game_id, game_name, executable_name, executable_path, install_dir, source } = v;
  if (typeof game_id !== "string" || typeof game_name !== "string" || typeof executable_name !== "string") return null;
  if (typeof source !== "string" || !optText(executable_path) || !optText(install_dir)) return null;
  const out: StoredBinding = { game_id, game_name, executable_name, source };
  if (typeof executable_path === "string") out.executable_path = executable_path;
  if (typeof install_dir === "string") out.install_dir = install_dir;
  return out;
}

/** The user bindings of this machine's detection store. */
export async function listGameDetectionStore(): Promise<GameDetectionStoreView> {
  const a = await invoke("list_game_detection_store");
  const bad = () => unexpectedAnswer("list_game_detection_store", "the detection store");
  if (!isObject(a) || !Array.isArray(a.user_bindings)) throw bad();
  const user_bindings: StoredBinding[] = [];
  for (const b of a.user_bindings) {
    const read = readStoredBinding(b);
    if (!read) throw bad();
    user_bindings.push(read);
  }
  return { user_bindings };
}
