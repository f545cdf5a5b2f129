// The page-wide image viewer: a modal with a close button and the image.
import { createSignal, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { Modal } from "../../ui/Modal";

export interface LightboxImage {
  src: string;
  alt: string;
}

const [image, setImage] = createSignal<LightboxImage | null>(null);

export const lightboxImage = image;
export function openLightbox(next: LightboxImage): void {
  setImage(next);
}
export function closeLightbox(): void {
  setImage(null);
}

export function ImageLightbox(): JSX.Element {
  return (
    <Show when={image()}>
      {(shown) => (
        <Modal
          class="kavo-lightbox"
          backdropClass="kavo-lightbox-backdrop"
          aria-label={translate("hub.lightbox.dialog.aria")}
          initialFocus="[data-lightbox-close]"
          onClose={closeLightbox}
          data-testid="image-lightbox"
        >
          <button
            type="button"
            class="kavo-lightbox__close"
            data-lightbox-close
            title={translate("hub.lightbox.close.title")}
            aria-label={translate("hub.lightbox.close.aria")}
            onClick={closeLightbox}
          >
            <Icons.close size={16} aria-hidden="true" />
          </button>
          <img class="kavo-lightbox__image" src={shown().src} alt={shown().alt} />
        </Modal>
      )}
    </Show>
  );
}
