// The program's process: a restart (after an update was installed). The shell
// ends the program and starts it again; the page goes away with it. Outside the
// shell the call rejects with the bridge's "native shell unavailable" text.
import { runComponent } from "./shellComponent";

/** Asks the shell to end the program and start it again. */
export function restart(): Promise<void> {
  return runComponent("process", "restart", {});
}
