import "../../styles/components.css";
import { For, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate } from "../../i18n/translate";
import { Chip, KeyCap } from "../../ui/controls";
import { CONNECTION_TEXT_KEYS, connectionStatus, connectionTone } from "../sessionList/chatBlocks";
import { BEHAVIOR_MODES, type BehaviorMode } from "../sessions/sessionRecord";

const MODE_KEYS: Readonly<Record<BehaviorMode, TranslationKey>> = {
  Hotkey: "hub.topbar.behavior.mode.hotkey",
  Screenshot: "hub.topbar.behavior.mode.screenshot",
  "Always on": "hub.topbar.behavior.mode.always_on",
};

export interface HubTopBarProps {
  wsStatus: string;
  mode: BehaviorMode;
  askCombo: string;
  onMode: (mode: BehaviorMode) => void;
  /** Balance and upgrade, when billing fills them. */
  billing?: JSX.Element;
}

export function HubTopBar(props: HubTopBarProps): JSX.Element {
  const status = () => connectionStatus(props.wsStatus);
  return (
    <header class="concept-topbar kavo-hub-topbar">
      <div class="kavo-hub-topbar__right">
        <Chip tone={connectionTone(status())} data-connection={status()}>
          <span class="concept-status__dot" aria-hidden="true" />
          {translate(CONNECTION_TEXT_KEYS[status()])}
        </Chip>
        <div class="kavo-hub-topbar__modes" role="group" aria-label={translate("hub.topbar.behavior.aria")}>
          <For each={BEHAVIOR_MODES}>
            {(mode) => (
              <button
                type="button"
                class="kavo-hub-topbar__mode"
                classList={{ "is-active": props.mode === mode }}
                aria-pressed={props.mode === mode}
                title={translate("hub.topbar.behavior.title", { mode: translate(MODE_KEYS[mode]) })}
                onClick={() => props.onMode(mode)}
              >
                {translate(MODE_KEYS[mode])}
              </button>
            )}
          </For>
        </div>
        {props.billing}
        <KeyCap class="concept-topbar-hotkey">{props.askCombo}</KeyCap>
      </div>
    </header>
  );
}
