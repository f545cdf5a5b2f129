// The skin choice: two radio buttons that restyle every window at once.
import { For, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate as t } from "../../i18n/translate";
import { setSkin as storeSkin, skin as storedSkin, type Skin } from "./skin.store";
import "./appearance.css";

const OPTIONS: ReadonlyArray<{ value: Skin; label: TranslationKey; hint: TranslationKey }> = [
  { value: "old", label: "hub.appearance.skin.old.label", hint: "hub.appearance.skin.old.hint" },
  { value: "kavo", label: "hub.appearance.skin.kavo.label", hint: "hub.appearance.skin.kavo.hint" },
];

export interface SkinPickerProps {
  skin?: () => Skin;
  setSkin?: (skin: Skin) => void;
}

export function SkinPicker(props: SkinPickerProps): JSX.Element {
  const current = () => (props.skin ?? storedSkin)();
  const choose = (value: Skin) => (props.setSkin ?? storeSkin)(value);
  return (
    <section class="appearance-section" aria-label={t("hub.appearance.title")}>
      <h3 class="appearance-section-title">{t("hub.appearance.title")}</h3>
      <div class="appearance-row">
        <div class="appearance-row-head">
          <span class="appearance-row-label">{t("hub.appearance.skin.label")}</span>
          <span class="appearance-row-hint">{t("hub.appearance.hint")}</span>
        </div>
        <div class="appearance-options" role="radiogroup" aria-label={t("hub.appearance.skin.label")}>
          <For each={OPTIONS}>
            {(o) => (
              <button
                type="button"
                role="radio"
                class={current() === o.value ? "appearance-option is-active" : "appearance-option"}
                data-skin-option={o.value}
                aria-checked={current() === o.value}
                aria-label={t("hub.settings.picker.option.aria", { label: t(o.label), hint: t(o.hint) })}
                title={t(o.hint)}
                onClick={() => choose(o.value)}
              >
                {t(o.label)}
              </button>
            )}
          </For>
        </div>
      </div>
    </section>
  );
}
