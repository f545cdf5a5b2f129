// The chips of a message's attachments: thumbnail, name, size line and a remove button.
import { For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { captureSourceLabel } from "../attachments/attachment";
import type { TraceAttachment } from "../turn/attachmentRows";
import { Icons } from "../../ui/icons";
import { openLightbox } from "./ImageLightbox";

/** What a chip reads; live and saved turns carry whole attachment records. */
export interface ChipAttachment extends TraceAttachment {
  name?: string;
  fullDataUrl?: string;
  captureSource?: string;
  monitorLabel?: string;
  gameName?: string;
}

export interface AttachmentChipsProps {
  attachments: readonly ChipAttachment[];
  readOnly?: boolean;
  compact?: boolean;
  onRemove?: (id: string) => void;
}

export function attachmentDisplayName(a: ChipAttachment): string {
  return a.kind === "screenshot" ? translate("hub.attachment.screenshot.name") : (a.name ?? "");
}

/** The size line: a screenshot's pixel size or the type, then the kilobytes; the status unless compact. */
export function attachmentMeta(a: ChipAttachment, compact: boolean): string {
  const shape = a.kind === "screenshot" && a.width && a.height ? `${a.width}x${a.height}` : a.mime || "file";
  let meta = `${shape} / ${Math.max(1, Math.round((a.sizeBytes ?? 0) / 1024))}KB`;
  if (!compact && a.extractionStatus) meta += ` / ${a.extractionStatus}`;
  return meta;
}

export function AttachmentChips(props: AttachmentChipsProps): JSX.Element {
  return (
    <Show when={props.attachments.length > 0}>
      <div class="kavo-attachment-chips" classList={{ "is-compact": props.compact === true }} data-testid="attachment-chips">
        <For each={props.attachments}>
          {(a) => {
            const name = () => attachmentDisplayName(a);
            const caption = () => (a.kind === "screenshot" && a.captureSource ? captureSourceLabel(a.captureSource, a.monitorLabel, a.gameName) : "");
            return (
              <div class="kavo-attachment-chip" data-attachment-id={a.id} data-kind={a.kind}>
                <Show when={a.dataUrl}>
                  {(preview) => (
                    <button
                      type="button"
                      class="kavo-attachment-chip__thumb"
                      title={translate("hub.attachment.thumb.title")}
                      aria-label={translate("hub.attachment.thumb.aria", { name: name() })}
                      onClick={() => openLightbox({ src: a.fullDataUrl || a.visionDataUrl || preview(), alt: name() })}
                    >
                      <img src={preview()} alt="" />
                    </button>
                  )}
                </Show>
                <div class="kavo-attachment-chip__text">
                  <span class="kavo-attachment-chip__label">
                    {a.kind === "screenshot" ? translate("hub.attachment.screenshot.label") : (a.name ?? "")}
                  </span>
                  <span class="kavo-attachment-chip__meta" data-testid="attachment-meta">
                    {attachmentMeta(a, props.compact === true)}
                  </span>
                  <Show when={caption() !== ""}>
                    <span class="kavo-attachment-chip__caption">{caption()}</span>
                  </Show>
                  <Show when={!props.compact && a.citationLabel}>
                    <span class="kavo-attachment-chip__citation">{a.citationLabel}</span>
                  </Show>
                </div>
                <Show when={!props.readOnly}>
                  <button
                    type="button"
                    class="kavo-attachment-chip__remove"
                    title={translate("hub.attachment.remove.title")}
                    aria-label={translate("hub.attachment.remove.title")}
                    onClick={() => props.onRemove?.(a.id)}
                  >
                    <Icons.close size={12} aria-hidden="true" />
                  </button>
                </Show>
              </div>
            );
          }}
        </For>
      </div>
    </Show>
  );
}
