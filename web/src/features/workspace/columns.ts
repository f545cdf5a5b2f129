// The workspace's two side columns: their limits, stored widths and clamps.

export const LEFT_WIDTH_KEY = "kavo-ws-left-width";
export const CHAT_WIDTH_KEY = "kavo-ws-chat-width";

export const LEFT_LIMITS = { min: 180, max: 360, default: 232 } as const;
export const CHAT_LIMITS = { min: 320, max: 640, default: 420 } as const;
/** The browser column in the middle keeps at least this much. */
export const MIDDLE_MIN = 320;
export const HANDLES_PX = 16;
export const COLUMN_STEP_PX = 20;

/**
 * The left width within its limits and the room the window leaves beside the
 * middle column's minimum and the chat's current width; never below its minimum.
 */
export function clampLeft(value: number, windowWidth: number, chatWidth: number = CHAT_LIMITS.min): number {
  const room = windowWidth - Math.max(chatWidth, CHAT_LIMITS.min) - MIDDLE_MIN - HANDLES_PX;
  return Math.min(Math.max(value, LEFT_LIMITS.min), Math.max(LEFT_LIMITS.min, Math.min(LEFT_LIMITS.max, room)));
}

/** The chat width, against the left column's current width so the middle keeps its minimum; never below its minimum. */
export function clampChat(value: number, windowWidth: number, leftWidth: number = LEFT_LIMITS.min): number {
  const room = windowWidth - Math.max(leftWidth, LEFT_LIMITS.min) - MIDDLE_MIN - HANDLES_PX;
  return Math.min(Math.max(value, CHAT_LIMITS.min), Math.max(CHAT_LIMITS.min, Math.min(CHAT_LIMITS.max, room)));
}

/** A stored width text: a base-10 integer, else null. */
export function parseWidth(text: string | null | undefined): number | null {
  if (typeof text !== "string") return null;
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? value : null;
}

export interface ColumnWidths {
  left: number;
  chat: number;
}

/** The widths at mount: stored values clamped, defaults for anything unreadable. */
export function initialWidths(storedLeft: string | null, storedChat: string | null, windowWidth: number): ColumnWidths {
  const leftRaw = parseWidth(storedLeft);
  const chatRaw = parseWidth(storedChat);
  const left = leftRaw === null ? LEFT_LIMITS.default : clampLeft(leftRaw, windowWidth);
  const chat = chatRaw === null ? CHAT_LIMITS.default : clampChat(chatRaw, windowWidth, left);
  return { left, chat };
}

/** Both widths clamped again, as after a window resize. */
export function reclampWidths(widths: ColumnWidths, windowWidth: number): ColumnWidths {
  const left = clampLeft(widths.left, windowWidth, CHAT_LIMITS.min);
  return { left, chat: clampChat(widths.chat, windowWidth, left) };
}

export type ColumnSide = "left" | "chat";

/** The width a key on a focused handle sets, or undefined for other keys. */
export function widthForKey(side: ColumnSide, key: string, widths: ColumnWidths, windowWidth: number): number | undefined {
  if (side === "left") {
    switch (key) {
      case "ArrowLeft":
        return clampLeft(widths.left - COLUMN_STEP_PX, windowWidth, widths.chat);
      case "ArrowRight":
        return clampLeft(widths.left + COLUMN_STEP_PX, windowWidth, widths.chat);
      case "Home":
        return LEFT_LIMITS.min;
      case "End":
        return LEFT_LIMITS.max;
      default:
        return undefined;
    }
  }
  switch (key) {
    case "ArrowLeft":
      return clampChat(widths.chat + COLUMN_STEP_PX, windowWidth, widths.left);
    case "ArrowRight":
      return clampChat(widths.chat - COLUMN_STEP_PX, windowWidth, widths.left);
    case "Home":
      return CHAT_LIMITS.min;
    case "End":
      return CHAT_LIMITS.max;
    default:
      return undefined;
  }
}

/** The width while dragging a handle from `startWidth` at `startX` to `x`. */
export function widthForDrag(side: ColumnSide, startWidth: number, startX: number, x: number, widths: ColumnWidths, windowWidth: number): number {
  return side === "left"
    ? clampLeft(startWidth + (x - startX), windowWidth, widths.chat)
    : clampChat(startWidth - (x - startX), windowWidth, widths.left);
}

/** The key that resets both side columns: the session id and the game id. */
export function columnResetKey(sessionId: string | null | undefined, gameId: string | null | undefined): string {
  return `${sessionId ?? ""}|${gameId ?? ""}`;
}
