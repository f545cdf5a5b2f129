// The script bridge that the desktop shell injects into the `main` and `popup`
// pages at document start, as `window.__KAVO_SHELL__`. Pages outside the shell
// (a plain browser) have no such global. The page reaches it only through
// src/native/bridge.ts.

/** Labels of the windows that load the page. */
export type WindowLabel = "main" | "popup";

/** One event as the page receives it. */
export interface ShellEvent {
  /** The event name, e.g. "kavo://deeplink". */
  event: string;
  /**
   * The payload as parsed JSON (object, array, string, number, boolean or
   * null). An event sent without a payload arrives with null.
   */
  payload: unknown;
  /**
   * The window label the event was addressed to, when it was sent to one
   * label (`emitTo` from a page, or the native side's emit to one window).
   * Absent for events sent to every window.
   */
  windowLabel?: string;
}

export type ShellEventHandler = (event: ShellEvent) => void;

export interface ShellBridge {
  /**
   * Runs the named native command (snake_case) with the argument object (its
   * top-level keys camelCase; serialised as JSON). Resolves with the
   * command's answer as parsed JSON (null for a command without a result).
   * Rejects with the error text as a plain string, e.g.
   * "Command foo not found" or "audio error: device not found for given id".
   */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;

  /**
   * Registers a handler in this window for the named event. Resolves with a
   * function that removes the registration (calling it again does nothing).
   * The handler hears:
   * - events emitted by the native side to every window,
   * - events emitted by any page with `emit` (the sending window included),
   * - events addressed to this window's label (by `emitTo` or the native
   *   side), and no events addressed to another label.
   * Handlers run asynchronously, never inside the `emit` call that sent the
   * event; handlers of one event run in registration order, and one that
   * throws does not stop delivery to the others. Rejects with an error text
   * when the shell refuses the registration (e.g. "invalid event name x y").
   */
  listen(event: string, handler: ShellEventHandler): Promise<() => void>;

  /**
   * Sends the event with the payload (JSON-serialisable; undefined counts as
   * null) to every window of the application, the sender included. Resolves
   * once it is handed to the shell; rejects with an error text when the shell
   * refuses it.
   */
  emit(event: string, payload: unknown): Promise<void>;

  /**
   * Sends the event to the windows with that label only (the sender hears it
   * only when the label is its own). Delivered with `windowLabel` = label.
   */
  emitTo(label: string, event: string, payload: unknown): Promise<void>;

  /**
   * The address under which the shell serves an absolute local file, e.g.
   * "/data/game-visuals/a b.png" → "kavo-file://localhost/data/game-visuals/a%20b.png"
   * (each path component percent-encoded). Only files inside the file scopes
   * are served; others answer 403.
   */
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __KAVO_SHELL__?: ShellBridge;
  }
}
