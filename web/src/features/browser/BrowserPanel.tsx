// The browser tabs view wired to the hub's browser state (the current session's tabs).
import type { JSX } from "solid-js";
import {
  activeBrowserTab,
  browserAudit,
  browserPolicy,
  closeBrowserTab,
  copyActiveTabUrl,
  currentTabs,
  duplicateBrowserTab,
  historyActiveTab,
  navigateActiveTab,
  newBrowserTab,
  openActiveTabExternal,
  reloadActiveTab,
  reportBrowserBounds,
  setActiveBrowserTab,
  setAgentBrowserMode,
} from "./browser.store";
import { BrowserTabsView, type BrowserTabsViewProps } from "./BrowserTabsView";

export interface BrowserPanelProps {
  /** The hub's add-this-page-to-my-sources action; only when the session has a game. */
  addSource?: BrowserTabsViewProps["addSource"];
  isSourceSaved?: BrowserTabsViewProps["isSourceSaved"];
}

export function BrowserPanel(props: BrowserPanelProps): JSX.Element {
  return (
    <BrowserTabsView
      tabs={currentTabs().tabs}
      activeTab={activeBrowserTab()}
      setActiveTab={setActiveBrowserTab}
      reload={reloadActiveTab}
      openExternal={() => void openActiveTabExternal()}
      copyUrl={() => void copyActiveTabUrl()}
      navigate={navigateActiveTab}
      back={() => historyActiveTab("back")}
      forward={() => historyActiveTab("forward")}
      closeTab={closeBrowserTab}
      duplicateTab={duplicateBrowserTab}
      newTab={newBrowserTab}
      onBoundsChange={reportBrowserBounds}
      policy={browserPolicy()}
      setMode={setAgentBrowserMode}
      audit={browserAudit()}
      addSource={props.addSource}
      isSourceSaved={props.isSourceSaved}
    />
  );
}
