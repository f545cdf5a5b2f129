// The browser pane window's native rows: load a page, step through its history, read the
// address it shows. Answers of the wrong shape reject.
import { invoke } from "../bridge";
import { unexpectedAnswer } from "../shellComponent";

export type PaneDirection = "back" | "forward";

/** Loads an http(s) address in the pane; neither shows nor moves the window. */
export async function browserPaneNavigate(url: string): Promise<void> {
  await invoke("browser_pane_navigate", { url });
}

export async function browserPaneHistory(direction: PaneDirection): Promise<void> {
  await invoke("browser_pane_history", { direction });
}

/** The address the pane shows now. */
export async function browserPaneCurrentUrl(): Promise<string> {
  const answer = await invoke("browser_pane_current_url", {});
  if (typeof answer !== "string") throw unexpectedAnswer("browser_pane_current_url", "a text");
  return answer;
}
