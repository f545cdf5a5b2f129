// Every call to the native side or the other window goes through here.
import type { ShellBridge, ShellEvent } from "./shellBridge";

export type { ShellEvent } from "./shellBridge";
export type Unlisten = () => void;
export type EventHandler = (event: ShellEvent) => void;

function shell(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__KAVO_SHELL__;
}

/** True when the page runs inside the desktop shell. */
export function hasNativeShell(): boolean {
  return shell() != null;
}

/** A failure as the plain text callers show. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function callOnce(fn: () => void): Unlisten {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    fn();
  };
}

/** Runs a native command; rejects with its error text. */
export async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const s = shell();
  if (!s) throw `native shell unavailable: cannot invoke ${cmd}`;
  try {
    const answer = await s.invoke(cmd, args);
    return answer ?? null;
  } catch (e) {
    throw errorText(e);
  }
}

/**
 * Listens to an event from the native side or any window. With a target
 * label, only events sent to every window or to that label are heard.
 */
export async function listen(event: string, handler: EventHandler, target?: string): Promise<Unlisten> {
  const s = shell();
  if (!s) return () => {};
  let stop: () => void;
  try {
    stop = await s.listen(event, (e) => {
      if (target !== undefined && e.windowLabel !== undefined && e.windowLabel !== target) return;
      handler(e);
    });
  } catch (e) {
    throw errorText(e);
  }
  return callOnce(stop);
}

/** As `listen`, removed at the first event. */
export async function once(event: string, handler: EventHandler): Promise<Unlisten> {
  let fired = false;
  let stop: Unlisten | undefined;
  stop = await listen(event, (e) => {
    if (fired) return;
    fired = true;
    stop?.();
    handler(e);
  });
  if (fired) stop();
  return stop;
}

/** Sends an event to every window, the sender included. A broadcast that cannot be sent is dropped. */
export async function emit(event: string, payload: unknown = null): Promise<void> {
  const s = shell();
  if (!s) return;
  try {
    await s.emit(event, payload ?? null);
  } catch {
    // Nothing waits for a broadcast; its loss is not an error of the sender.
  }
}

/** Sends an event to the windows with one label only; dropped when it cannot be sent. */
export async function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  const s = shell();
  if (!s) return;
  try {
    await s.emitTo(label, event, payload ?? null);
  } catch {
    // As for emit.
  }
}

/** The shell's address of an absolute local file; null outside the shell. */
export function convertFileSrc(path: string): string | null {
  const s = shell();
  return s ? s.convertFileSrc(path) : null;
}
