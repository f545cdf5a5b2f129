import "../../styles/components.css";
import { For, Show, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { Modal } from "../../ui/Modal";

const SECTIONS: ReadonlyArray<[TranslationKey, TranslationKey]> = [
  ["hub.agent.settings.section.knowledge", "hub.agent.settings.knowledge.empty"],
  ["hub.agent.settings.section.memory", "hub.agent.settings.memory.empty"],
  ["hub.agent.settings.section.skills", "hub.agent.settings.skills.empty"],
];

export function UniversalAgentSettingsPopover(props: { open: boolean; onClose: () => void }): JSX.Element {
  return (
    <Show when={props.open}>
      <Modal
        class="concept-kavo-settings-panel"
        backdropClass="concept-kavo-settings-backdrop"
        aria-label={translate("hub.agent.settings.title")}
        title={translate("hub.agent.settings.title")}
        initialFocus="[data-kavo-settings-close]"
        onClose={props.onClose}
      >
        <header class="concept-kavo-settings-panel__header">
          <h2>{translate("hub.agent.settings.heading")}</h2>
          <button
            type="button"
            data-kavo-settings-close
            aria-label={translate("hub.agent.settings.close")}
            title={translate("hub.agent.settings.close")}
            onClick={() => props.onClose()}
          >
            <Icons.close size={14} aria-hidden="true" />
          </button>
        </header>
        <p class="concept-kavo-settings-panel__sub">{translate("hub.agent.settings.subheading")}</p>
        <For each={SECTIONS}>
          {([heading, empty]) => (
            <section class="concept-kavo-settings-panel__section">
              <h3>{translate(heading)}</h3>
              <p class="concept-kavo-settings-panel__empty">{translate(empty)}</p>
            </section>
          )}
        </For>
      </Modal>
    </Show>
  );
}
