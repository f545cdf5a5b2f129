// How the agent addresses the user: the alias, saved to synced storage.
import { createEffect, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { translate as t } from "../../i18n/translate";
import { ALIAS_MAX_LENGTH } from "../account/account";
import { setUserAlias, userAlias } from "../account/alias.store";
import "./profile.css";

export const SAVED_MARK_MS = 1500;

let nextEditorId = 0;

export function UserAliasEditor(): JSX.Element {
  const id = `user-alias-${++nextEditorId}`;
  const stored = () => userAlias() ?? "";
  const [text, setText] = createSignal(stored());
  const [error, setError] = createSignal(false);
  const [saved, setSaved] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  // Another window or the sync may change the stored alias.
  createEffect(on(stored, (value) => setText(value), { defer: true }));

  const save = () => {
    const trimmed = text().trim();
    if (trimmed.length > ALIAS_MAX_LENGTH) {
      setError(true);
      return;
    }
    setUserAlias(trimmed === "" ? null : trimmed);
    setText(stored());
    setSaved(true);
    clearTimeout(timer);
    timer = setTimeout(() => setSaved(false), SAVED_MARK_MS);
  };

  return (
    <section class="profile-section" aria-label={t("hub.alias.section_title")}>
      <h3 class="profile-section-title">{t("hub.alias.section_title")}</h3>
      <label for={id}>{t("hub.alias.label")}</label>
      <div class="profile-row">
        <input
          id={id}
          name="user-alias"
          maxLength={ALIAS_MAX_LENGTH}
          placeholder={t("hub.alias.placeholder")}
          aria-describedby={`${id}-hint`}
          aria-invalid={error()}
          value={text()}
          onInput={(e) => {
            setText(e.currentTarget.value);
            setError(false);
            setSaved(false);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
          }}
        />
        <button type="button" data-alias-save="" disabled={text() === stored()} onClick={save}>
          {saved() ? t("hub.alias.saved") : t("hub.alias.save")}
        </button>
      </div>
      <p id={`${id}-hint`} class="profile-hint">
        {t("hub.alias.hint")}
      </p>
      <Show when={error()}>
        <p class="profile-error" role="alert">
          {t("hub.alias.error.too_long")}
        </p>
      </Show>
    </section>
  );
}
