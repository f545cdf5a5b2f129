// The overlay window's native rows: its interactive rectangle, corner placement,
// the clamp of a stored position onto the screens, bringing the hub forward and the
// catalogue of bundled overlay visuals. Answers of the wrong shape reject.
import { invoke } from "../bridge";
import {
  orNull,
  readPosition,
  readRecord,
  readString,
  unexpectedAnswer,
  WRONG_SHAPE,
  type AnswerReader,
  type PhysicalPosition,
} from "../shellComponent";

export type OverlayCorner = "top-left" | "top-right" | "bottom-left" | "bottom-right";

export interface OverlayRectArgs {
  x: number;
  y: number;
  w: number;
  h: number;
  viewportW: number | null;
  viewportH: number | null;
  devBounds: boolean;
}

export async function setOverlayInteractiveRectCmd(args: OverlayRectArgs): Promise<void> {
  await invoke("set_overlay_interactive_rect", { ...args });
}

export async function moveOverlayToCornerCmd(corner: OverlayCorner): Promise<void> {
  await invoke("move_overlay_to_corner", { corner });
}

/** The position the native side keeps on a screen, for a window of this outer size. */
export async function clampOverlayPositionToScreens(
  x: number,
  y: number,
  w: number,
  h: number,
): Promise<PhysicalPosition> {
  const answer = readPosition(await invoke("clamp_overlay_position_to_screens", { x, y, w, h }));
  if (answer === WRONG_SHAPE) throw unexpectedAnswer("clamp_overlay_position_to_screens", "{x, y}");
  return answer;
}

export async function focusHubWindowCmd(target: string | null): Promise<void> {
  await invoke("focus_hub_window", { target });
}

export interface OverlayAssetEntry {
  id: string;
  kind: string;
  label: string;
  state: string;
  path: string | null;
}

const readEntry = readRecord<OverlayAssetEntry>({
  id: readString,
  kind: readString,
  label: readString,
  state: readString,
  path: orNull(readString),
});

const readEntries: AnswerReader<OverlayAssetEntry[]> = (a) => {
  if (!Array.isArray(a)) return WRONG_SHAPE;
  const out: OverlayAssetEntry[] = [];
  for (const item of a) {
    const entry = readEntry(item);
    if (entry === WRONG_SHAPE) return WRONG_SHAPE;
    out.push(entry);
  }
  return out;
};

export async function overlayAssetsList(): Promise<OverlayAssetEntry[]> {
  const answer = readEntries(await invoke("overlay_assets_list"));
  if (answer === WRONG_SHAPE) throw unexpectedAnswer("overlay_assets_list", "a list of {id, kind, label, state, path}");
  return answer;
}
