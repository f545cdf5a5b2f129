// Screenshots and the monitor list of the native side.
import { invoke } from "../bridge";

/** Which monitor to capture: "auto" (with the detected game's hints) or a picked monitor. */
export interface CaptureTarget {
  kind: string;
  monitor_index?: number;
  game_pid?: number;
  game_name?: string;
}

export interface ScreenSnapshot {
  width: number;
  height: number;
  rgba_b64: string;
  byte_len: number;
  captured_at: number;
  source: string;
  monitor_label: string;
  monitor_index: number;
  warning?: string;
  game_name?: string;
}

export interface MonitorEntry {
  index: number;
  label: string;
  x: number;
  y: number;
  width: number;
  height: number;
  is_primary: boolean;
  is_kavo: boolean;
}

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;
const isInt = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v);

function badAnswer(cmd: string): string {
  return `unexpected answer from ${cmd}`;
}

/** Captures one whole monitor; rejects with the command's error text. */
export async function captureScreenSnapshot(target: CaptureTarget = { kind: "auto" }): Promise<ScreenSnapshot> {
  const a = await invoke("capture_screen_snapshot", { target: { ...target } });
  if (
    !isObject(a) ||
    a.ok !== true ||
    !isCount(a.width) ||
    !isCount(a.height) ||
    typeof a.rgba_b64 !== "string" ||
    !isCount(a.byte_len) ||
    !isCount(a.captured_at) ||
    typeof a.source !== "string" ||
    typeof a.monitor_label !== "string" ||
    !isCount(a.monitor_index) ||
    (a.warning !== undefined && typeof a.warning !== "string") ||
    (a.game_name !== undefined && typeof a.game_name !== "string")
  ) {
    throw badAnswer("capture_screen_snapshot");
  }
  const shot: ScreenSnapshot = {
    width: a.width,
    height: a.height,
    rgba_b64: a.rgba_b64,
    byte_len: a.byte_len,
    captured_at: a.captured_at,
    source: a.source,
    monitor_label: a.monitor_label,
    monitor_index: a.monitor_index,
  };
  if (typeof a.warning === "string") shot.warning = a.warning;
  if (typeof a.game_name === "string") shot.game_name = a.game_name;
  return shot;
}

function readMonitor(v: unknown): MonitorEntry | null {
  if (!isObject(v)) return null;
  const { index, label, x, y, width, height, is_primary, is_kavo } = v;
  if (!isCount(index) || typeof label !== "string" || !isInt(x) || !isInt(y) || !isCount(width) || !isCount(height)) {
    return null;
  }
  if (typeof is_primary !== "boolean" || typeof is_kavo !== "boolean") return null;
  return { index, label, x, y, width, height, is_primary, is_kavo };
}

/** The monitors in the native side's order; rejects with the command's error text. */
export async function enumerateMonitors(): Promise<MonitorEntry[]> {
  const a = await invoke("enumerate_monitors_cmd");
  if (!isObject(a) || !Array.isArray(a.monitors)) throw badAnswer("enumerate_monitors_cmd");
  const out: MonitorEntry[] = [];
  for (const m of a.monitors) {
    const entry = readMonitor(m);
    if (!entry) throw badAnswer("enumerate_monitors_cmd");
    out.push(entry);
  }
  return out;
}
