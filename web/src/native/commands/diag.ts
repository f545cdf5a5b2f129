// The shell's diagnostic line.
import { invoke } from "../bridge";

/** Hands one diagnostic line to the shell; rejects with the native error text. */
export async function diagLog(line: string): Promise<void> {
  await invoke("diag_log", { line });
}
