// The companion guide in the interface language, with the Lottie template, the
// character contract and the Rive editor.
import type { JSX } from "solid-js";
import { translate as t, uiLocale } from "../../i18n/translate";
import { openUrl } from "../../native/opener";
import { renderAgentMarkdown } from "../agents/agentMarkdown";
import { companionDocument, downloadTextFile, lottieTemplate } from "./companionDocuments";
import "./appearance.css";

export const RIVE_EDITOR_URL = "https://editor.rive.app/";

export function CompanionGuide(): JSX.Element {
  const guide = () => companionDocument("companion-visuals-guide", uiLocale());
  return (
    <section class="agents-companion-guide">
      <div class="agents-companion-guide-text" lang={guide().language} innerHTML={renderAgentMarkdown(guide().text)} />
      <div class="appearance-options">
        <button
          type="button"
          onClick={() =>
            void downloadTextFile("kavo-mate-template.json", JSON.stringify(lottieTemplate(), null, 2), t("agents.companion.template.download"))
          }
        >
          {t("agents.companion.template.download")}
        </button>
        <button
          type="button"
          onClick={() =>
            void downloadTextFile(
              "kavo-character-contract.md",
              companionDocument("kavo-character-contract", uiLocale()).text,
              t("agents.companion.contract.download"),
            )
          }
        >
          {t("agents.companion.contract.download")}
        </button>
      </div>
      <p class="appearance-row-hint">{t("agents.companion.template.rive_hint")}</p>
      <button type="button" onClick={() => void openUrl(RIVE_EDITOR_URL).catch(() => {})}>
        {t("agents.companion.template.open_rive")}
      </button>
    </section>
  );
}
