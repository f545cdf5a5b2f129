// Application updates: a check 20 s after the hub arms it and every 4 h while none is
// found, the found update kept until it is installed, and the install with its
// progress followed by a restart. Checks run only from idle or error, so they never
// overlap with each other or with an install.
import { createSignal } from "solid-js";
import { hasNativeShell } from "../../native/bridge";
import { checkUpdate, type Update, type UpdateDownloadEvent } from "../../native/commands/updater";
import { restart } from "../../native/process";

export type UpdateStatus =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "available"; version: string; notes: string | null }
  | { phase: "downloading"; version: string; progress: number | null }
  | { phase: "installing"; version: string }
  | { phase: "error" };

export const FIRST_CHECK_DELAY_MS = 20_000;
export const NEXT_CHECK_DELAY_MS = 14_400_000;
export const CHECK_TIMEOUT_MS = 30_000;

const [updateStatus, setUpdateStatus] = createSignal<UpdateStatus>({ phase: "idle" });
export { updateStatus };

let armed = false;
let installing = false;
let kept: Update | null = null;
let pending: ReturnType<typeof setTimeout> | undefined;

// One pending check at most: a new one replaces it.
function scheduleCheck(delayMs: number): void {
  if (pending !== undefined) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = undefined;
    void checkForUpdate();
  }, delayMs);
}

/** The first call inside the shell schedules a check in 20 s; later calls and calls outside it do nothing. */
export function armUpdateCheck(): void {
  if (armed || !hasNativeShell()) return;
  armed = true;
  scheduleCheck(FIRST_CHECK_DELAY_MS);
}

/** Asks the updater for a newer version (from idle or error only); a failure is silent and retried in 4 h. */
export async function checkForUpdate(): Promise<void> {
  const phase = updateStatus().phase;
  if (phase !== "idle" && phase !== "error") return;
  setUpdateStatus({ phase: "checking" });
  let update: Update | null;
  try {
    update = await checkUpdate(CHECK_TIMEOUT_MS);
  } catch {
    setUpdateStatus({ phase: "error" });
    scheduleCheck(NEXT_CHECK_DELAY_MS);
    return;
  }
  if (!update) {
    setUpdateStatus({ phase: "idle" });
    scheduleCheck(NEXT_CHECK_DELAY_MS);
    return;
  }
  kept = update;
  setUpdateStatus({ phase: "available", version: update.version, notes: update.body || null });
}

// The whole percentage of a download, or null while its size is unknown.
function downloadPercent(received: number, total: number | null): number | null {
  return total !== null && total > 0 ? Math.min(100, Math.round((received * 100) / total)) : null;
}

/** Downloads and installs the kept update, then restarts; only while it is available and no install runs. */
export async function installUpdate(): Promise<void> {
  const status = updateStatus();
  const update = kept;
  if (status.phase !== "available" || !update || installing) return;
  installing = true;
  const version = status.version;
  setUpdateStatus({ phase: "downloading", version, progress: null });
  let total: number | null = null;
  let received = 0;
  const onEvent = (e: UpdateDownloadEvent) => {
    if (e.event === "Started") {
      total = e.data.contentLength ?? null;
    } else if (e.event === "Progress") {
      received += e.data.chunkLength;
      setUpdateStatus({ phase: "downloading", version, progress: downloadPercent(received, total) });
    } else {
      setUpdateStatus({ phase: "installing", version });
    }
  };
  try {
    await update.downloadAndInstall(onEvent);
    setUpdateStatus({ phase: "installing", version });
    await restart();
  } catch {
    kept = null;
    try {
      await update.close();
    } catch {
      // The update is dropped either way.
    }
    setUpdateStatus({ phase: "error" });
    scheduleCheck(NEXT_CHECK_DELAY_MS);
  } finally {
    installing = false;
  }
}

/** Back to a fresh page: idle, not armed, nothing kept or pending (tests). */
export function resetUpdates(): void {
  if (pending !== undefined) clearTimeout(pending);
  pending = undefined;
  armed = false;
  installing = false;
  kept = null;
  setUpdateStatus({ phase: "idle" });
}
