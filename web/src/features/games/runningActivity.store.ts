// Since when each game runs (`kavo.running-activity.v1`, not synchronised): only the games the
// last detection refresh saw running.
import { createSignal } from "solid-js";
import { readRunningActivity, updateRunningActivity, type RunningActivity, type RunningGame } from "./detection";
import { readStoredJson, writeStoredJson } from "./storage";

export const RUNNING_ACTIVITY_KEY = "kavo.running-activity.v1";

const [activity, setActivity] = createSignal<RunningActivity>(readRunningActivity(readStoredJson(RUNNING_ACTIVITY_KEY)));

export const runningActivity = activity;

export function loadRunningActivity(): void {
  setActivity(readRunningActivity(readStoredJson(RUNNING_ACTIVITY_KEY)));
}

export function recordRunningGames(running: readonly RunningGame[], now = Date.now()): RunningActivity {
  const next = updateRunningActivity(activity(), running, now);
  setActivity(next);
  writeStoredJson(RUNNING_ACTIVITY_KEY, next);
  return next;
}
