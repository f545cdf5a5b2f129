// The chat's agent-browser cards: the ask with its three answers, and the short denial.
import "./browser.css";
import { Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { currentDenialHint, currentPendingAsk, dismissDenialHint, type DenialHint } from "./agentAsk.store";
import { publishPendingAsks, resolveAgentAsk } from "./agentBrowser";
import type { PendingAsk } from "./decisions";
import { browserPermissionReasonText } from "./reasonTexts";

export interface AgentAskCardProps {
  ask: PendingAsk;
  onApprove: () => void;
  onReject: () => void;
  onTrustDomain?: () => void;
}

export function AgentAskCard(props: AgentAskCardProps): JSX.Element {
  const hostText = () => (props.ask.port ? `${props.ask.host}:${props.ask.port}` : props.ask.host);
  return (
    <section class="kavo-agent-card kavo-agent-card--ask" role="status" aria-live="polite" data-agent-ask={props.ask.request.requestId}>
      <header class="kavo-agent-card__head">
        <Icon name="spark" size={16} aria-hidden="true" />
        <strong>{translate("hub.browser.agent.ask.title")}</strong>
      </header>
      <p class="kavo-agent-card__body">{translate("hub.browser.agent.ask.body")}</p>
      <p class="kavo-agent-card__host" dir="ltr" title={props.ask.url} data-agent-ask-host>
        {hostText()}
      </p>
      <Show when={props.ask.request.title}>
        {(title) => (
          <p class="kavo-agent-card__title" title={title()}>
            {title()}
          </p>
        )}
      </Show>
      <Show when={props.ask.request.reason}>
        {(reason) => (
          <p class="kavo-agent-card__reason">
            {translate("hub.browser.agent.ask.reason_prefix")} {reason()}
          </p>
        )}
      </Show>
      <p class="kavo-agent-card__note">{translate("hub.browser.agent.ask.untrusted_note")}</p>
      <p class="kavo-agent-card__note">{translate("hub.browser.agent.ask.answer_in_chat")}</p>
      <div class="kavo-agent-card__actions">
        <Button variant="primary" size="sm" data-agent-ask-answer="approve" onClick={() => props.onApprove()}>
          {translate("hub.browser.agent.ask.approve")}
        </Button>
        <Button variant="secondary" size="sm" data-agent-ask-answer="cancel" onClick={() => props.onReject()}>
          {translate("hub.browser.agent.ask.reject")}
        </Button>
        <Show when={props.onTrustDomain}>
          {(trust) => (
            <Button variant="ghost" size="sm" data-agent-ask-answer="trust" onClick={() => trust()()}>
              {translate("hub.browser.agent.ask.always_auto")}
            </Button>
          )}
        </Show>
      </div>
    </section>
  );
}

export interface AgentDenialCardProps {
  hint: DenialHint;
  onDismiss: () => void;
}

export function AgentDenialCard(props: AgentDenialCardProps): JSX.Element {
  return (
    <section class="kavo-agent-card kavo-agent-card--denied" role="status" aria-live="polite" data-agent-denial={props.hint.requestId}>
      <header class="kavo-agent-card__head">
        <Icon name="shield" size={16} aria-hidden="true" />
        <strong>{translate("hub.browser.agent.denied.title")}</strong>
        <button
          type="button"
          class="kavo-agent-card__dismiss"
          aria-label={translate("hub.browser.agent.denied.dismiss.aria")}
          onClick={() => props.onDismiss()}
        >
          <Icon name="close" size={14} aria-hidden="true" />
        </button>
      </header>
      <Show when={props.hint.host}>
        <p class="kavo-agent-card__body">
          {translate("hub.browser.agent.denied.message")} <span dir="ltr">{props.hint.host}</span>
        </p>
      </Show>
      <p class="kavo-agent-card__reason">
        {translate("hub.browser.agent.ask.reason_prefix")} {browserPermissionReasonText(props.hint.reason)}
      </p>
      <Show when={props.hint.hintable}>
        <p class="kavo-agent-card__note">{translate("hub.browser.agent.denied.hint")}</p>
      </Show>
    </section>
  );
}

/** The card the chat shows above its composer for a session: the ask, else the denial. */
export function SessionAgentCards(props: { sessionId: string }): JSX.Element {
  const ask = () => currentPendingAsk(props.sessionId);
  const hint = () => currentDenialHint(props.sessionId);
  const answer = (a: PendingAsk, answer: "approve" | "cancel", trustHost?: string) => {
    void resolveAgentAsk({ requestId: a.request.requestId, sessionId: a.request.sessionId, answer, trustHost }).finally(() =>
      publishPendingAsks(a.request.sessionId),
    );
  };
  return (
    <Show
      when={ask()}
      fallback={<Show when={hint()}>{(h) => <AgentDenialCard hint={h()} onDismiss={() => dismissDenialHint(props.sessionId)} />}</Show>}
    >
      {(a) => (
        <AgentAskCard
          ask={a()}
          onApprove={() => answer(a(), "approve")}
          onReject={() => answer(a(), "cancel")}
          onTrustDomain={() => answer(a(), "approve", a().host)}
        />
      )}
    </Show>
  );
}
