// Renders nothing: while mounted in the hub it runs the browser wiring (tabs, pane, poll) and
// the agent's open-request executor.
import { onCleanup, onMount, type JSX } from "solid-js";
import { startAgentBrowserHub } from "./agentBrowser";
import { linkBrowser, startBrowserHub } from "./browser.store";

export interface BrowserHubRuntimeProps {
  /** The workspace screen is shown. */
  workspaceShown: () => boolean;
  /** Switches the hub to the workspace. */
  showWorkspace: () => void;
}

export function BrowserHubRuntime(props: BrowserHubRuntimeProps): JSX.Element {
  onMount(() => {
    linkBrowser({ workspaceShown: () => props.workspaceShown(), showWorkspace: () => props.showWorkspace() });
    const stopAgent = startAgentBrowserHub();
    const stopHub = startBrowserHub();
    onCleanup(() => {
      stopHub();
      stopAgent();
    });
  });
  return null;
}
