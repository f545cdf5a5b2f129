// The chips of a message's attachments: thumbnail, name, size line and a remove button.
import { For, Show, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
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
  captureWarning?: string;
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

/** A size in bytes as people read it: "812 KB", "7.9 MB". */
export function readableSize(bytes: number | undefined): string {
  const b = Number.isFinite(bytes) && bytes! > 0 ? bytes! : 0;
  const kb = Math.max(1, Math.round(b / 1024));
  if (kb < 1024) return `${kb} KB`;
  const mb = b / (1024 * 1024);
  return `${mb < 10 ? mb.toFixed(1) : Math.round(mb)} MB`;
}

const STATUS_KEYS: Record<string, TranslationKey> = {
  extracted: "hub.attachment.status.extracted",
  partial: "hub.attachment.status.partial",
  skipped: "hub.attachment.status.skipped",
  failed: "hub.attachment.status.failed",
  vision_pending: "hub.attachment.status.vision_pending",
};

/** The size line: a screenshot's pixel size or the type, then the size; the status unless compact. */
export function attachmentMeta(a: ChipAttachment, compact: boolean): string {
  const shape = a.kind === "screenshot" && a.width && a.height ? `${a.width}x${a.height}` : a.mime || "file";
  let meta = `${shape} / ${readableSize(a.sizeBytes)}`;
  if (!compact && a.extractionStatus) {
    const key = STATUS_KEYS[a.extractionStatus];
    meta += ` / ${key ? translate(key) : a.extractionStatus}`;
  }
  return meta;
}

// On a single display the monitor without the hub is the hub's own: it is the primary one.
const SINGLE_DISPLAY_WARNING = "Captured your primary monitor (single-display).";

/** The chip's caption of where a screenshot came from. */
export function screenshotSource(a: ChipAttachment): string {
  if (a.kind !== "screenshot" || !a.captureSource) return "";
  const source = a.captureSource === "non-kavo-monitor" && a.captureWarning === SINGLE_DISPLAY_WARNING ? "primary" : a.captureSource;
  return captureSourceLabel(source, a.monitorLabel, a.gameName);
}

export function AttachmentChips(props: AttachmentChipsProps): JSX.Element {
  return (
    <Show when={props.attachments.length > 0}>
      <div class="kavo-attachment-chips" classList={{ "is-compact": props.compact === true }} data-testid="attachment-chips">
        <For each={props.attachments}>
          {(a) => {
            const name = () => attachmentDisplayName(a);
            const caption = () => screenshotSource(a);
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
