// Opening a link in the desktop's default application through the shell. The
// shell opens http and https addresses with a host, and mailto addresses; it
// refuses every other address with its own text ("opening file addresses is not
// allowed", "invalid URL: …"). Outside the shell the call rejects with the
// bridge's "native shell unavailable" text.
import { runComponent } from "./shellComponent";

/** Opens the address in the system's browser or mail program. */
export function openUrl(url: string): Promise<void> {
  return runComponent("opener", "open_url", { url });
}
