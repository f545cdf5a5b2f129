// Confirms the deletion of a user agent.
import { createSignal, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Modal } from "../../ui/Modal";
import type { AgentRecord } from "./agentModel";
import { deleteAgent } from "./agentsApi";

export interface DeleteAgentDialogProps {
  agent: AgentRecord;
  /** The agent is the active session's. */
  equipped: boolean;
  onClose: () => void;
  onDeleted: (agentId: string) => void;
  remove?: (id: string) => Promise<void>;
}

export function DeleteAgentDialog(props: DeleteAgentDialogProps): JSX.Element {
  const [deleting, setDeleting] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  const confirm = async () => {
    if (deleting()) return;
    setDeleting(true);
    setFailed(false);
    try {
      await (props.remove ?? deleteAgent)(props.agent.id);
      props.onDeleted(props.agent.id);
    } catch {
      setFailed(true);
    } finally {
      setDeleting(false);
    }
  };
  return (
    <Modal
      onClose={props.onClose}
      backdropClass="kavo-plan-modal-backdrop"
      class="kavo-plan-modal agents-delete-dialog"
      initialFocus=".agents-delete-cancel"
      aria-labelledby="agents-delete-title"
    >
      <h2 id="agents-delete-title">{translate("agents.delete.dialog.title", { agentName: props.agent.name })}</h2>
      <p>{translate("agents.delete.dialog.body")}</p>
      <Show when={props.equipped}>
        <p class="agents-delete-dialog__warning">{translate("agents.delete.dialog.body.equipped")}</p>
      </Show>
      <Show when={failed()}>
        <div class="agents-field-error" role="alert">
          {translate("agents.delete.toast.error")}
        </div>
      </Show>
      <footer class="agents-dialog__footer">
        <button type="button" class="concept-button concept-button--ghost concept-button--md agents-delete-cancel" onClick={props.onClose}>
          {translate("agents.delete.dialog.cancel")}
        </button>
        <button
          type="button"
          class="concept-button concept-button--danger concept-button--md agents-delete-confirm"
          disabled={deleting()}
          aria-busy={deleting()}
          onClick={() => void confirm()}
        >
          {translate("agents.delete.dialog.confirm")}
        </button>
      </footer>
    </Modal>
  );
}
