// The language the agent answers in, kept in the profile on the backend.
import { createSignal, For, Show, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate as t } from "../../i18n/translate";
import type { LoadStatus, MeData } from "../account/account";
import { meState } from "../account/account.store";
import { ANSWER_LANGUAGES, changeAnswerLanguage, currentAnswerLanguage, type AnswerLanguage } from "./profileModel";
import "./profile.css";

export interface AnswerLanguagePickerProps {
  me?: () => LoadStatus<MeData>;
  change?: (code: AnswerLanguage) => Promise<TranslationKey | null>;
}

export function AnswerLanguagePicker(props: AnswerLanguagePickerProps): JSX.Element {
  const me = () => (props.me ?? meState)();
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<TranslationKey | null>(null);
  const current = () => currentAnswerLanguage(me());
  const disabled = () => me().status !== "ready" || busy();

  const choose = async (code: AnswerLanguage) => {
    if (code === current() || busy()) return;
    setBusy(true);
    setError(null);
    try {
      setError(await (props.change ?? changeAnswerLanguage)(code));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="profile-section" aria-label={t("hub.language.title")}>
      <h3 class="profile-section-title">{t("hub.language.title")}</h3>
      <p class="profile-hint">{t("hub.language.hint")}</p>
      <div class="profile-options">
        <For each={ANSWER_LANGUAGES}>
          {(code) => (
            <button
              type="button"
              data-language={code}
              class={current() === code ? "profile-option is-active" : "profile-option"}
              aria-pressed={current() === code}
              disabled={disabled()}
              onClick={() => void choose(code)}
            >
              {t(`hub.language.${code}` as TranslationKey)}
            </button>
          )}
        </For>
      </div>
      <Show when={error()}>
        {(key) => (
          <p class="profile-error" role="alert">
            {t(key())}
          </p>
        )}
      </Show>
    </section>
  );
}
