import { For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { CheckZoneGlyph } from "../../ui/CheckZoneGlyph";
import { ClassicOrb } from "../../ui/ClassicOrb";
import { CompanionVisual } from "../companion/CompanionVisual";
import type { VisualHandle } from "../companion/players";
import { companionVisualForState, pickVariant, type OverlayVisuals, type VisualDescriptor } from "../companion/visuals";
import type { OrbLayers } from "./orbCrossfade";

export interface ImportedCompanion {
  kind: "imported-images" | "imported-character";
  overlayVisuals: OverlayVisuals | null;
  characterVisual: VisualDescriptor | null;
}

export interface OverlayOrbProps {
  size: number;
  /** The companion state drawn (the overlay's live state mapped). */
  visualState: string;
  /** The classic orb's state: the visual state, or a debugging override. */
  orbState: string;
  /** The two cross-fade layers and their opacities. */
  layers: OrbLayers;
  companionId: string;
  imported: ImportedCompanion | null;
  sessionCharacter: VisualDescriptor | null;
  showHint: boolean;
  askCombo: string;
  /** Shown instead of the ask hint and its combination while the hotkeys are off. */
  hotkeysOff?: string | null;
  onRiveHandle: (handle: VisualHandle) => void;
  onLottieHandle: (handle: VisualHandle) => void;
}

export function OverlayOrb(props: OverlayOrbProps): JSX.Element {
  const classic = () => (
    <span class="ko-orb-scale" style={{ "--orb-scale": String(props.size / 64) }}>
      <ClassicOrb state={props.orbState} size={64} />
    </span>
  );
  const importedImage = (): VisualDescriptor | undefined => {
    const entry = companionVisualForState(props.imported ?? undefined, props.visualState);
    return entry ? pickVariant(entry, 0) : undefined;
  };
  const discClass = () => {
    const extra = props.companionId === "check-zone" ? " is-check-zone" : props.imported ? " is-imported" : "";
    return `concept-orb${extra}`;
  };
  return (
    <span class="concept-overlay-orb">
      <span class={props.showHint ? "concept-orb-tooltip" : "concept-orb-tooltip is-hidden"} aria-hidden="true">
        <Show
          when={props.hotkeysOff}
          fallback={
            <>
              <span>{translate("popup.orb.tooltip.ask")}</span>
              <kbd class="concept-hotkey">{props.askCombo}</kbd>
            </>
          }
        >
          {(off) => <span class="concept-hotkeys-off">{off()}</span>}
        </Show>
      </span>
      <span class={discClass()} style={{ "--orb-size": `${props.size}px` }}>
        <For each={["A", "B"] as const}>
          {(name) => {
            const visual = () => (name === "A" ? props.layers.layerA : props.layers.layerB);
            const opacity = () => (name === "A" ? props.layers.opacityA : props.layers.opacityB);
            return (
              <span class="concept-orb-crossfade-layer" data-layer={name} style={{ opacity: opacity() }}>
                <Show when={visual().kind !== "css" ? (visual() as VisualDescriptor) : undefined} keyed>
                  {(descriptor) => <CompanionVisual descriptor={descriptor} />}
                </Show>
              </span>
            );
          }}
        </For>
        <Show when={props.sessionCharacter?.ref ? props.sessionCharacter : undefined}>
          {(character) => (
            <span class="concept-orb-imported-visual">
              <CompanionVisual
                descriptor={character()}
                onRiveHandle={props.onRiveHandle}
                onLottieHandle={props.onLottieHandle}
              />
            </span>
          )}
        </Show>
        <span class="concept-orb-companion">
          {(() => {
            if (props.companionId === "check-zone") return <CheckZoneGlyph size={props.size} />;
            const imported = props.imported;
            if (imported?.kind === "imported-images") {
              const image = importedImage();
              return image ? (
                <span class="concept-orb-imported-visual">
                  <CompanionVisual descriptor={image} fallback={classic()} />
                </span>
              ) : (
                classic()
              );
            }
            if (imported?.kind === "imported-character" && imported.characterVisual?.ref) {
              return (
                <span class="concept-orb-imported-visual">
                  <CompanionVisual
                    descriptor={imported.characterVisual}
                    onRiveHandle={props.onRiveHandle}
                    onLottieHandle={props.onLottieHandle}
                    fallback={classic()}
                  />
                </span>
              );
            }
            return classic();
          })()}
        </span>
      </span>
    </span>
  );
}
