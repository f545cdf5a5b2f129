import { createEffect, createResource, createSignal, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { overlayAssetMap, resolveImageUrl } from "./overlayAssets";
import { startLottiePlayer, startRivePlayer, type PlayerStart, type VisualHandle } from "./players";
import { isAllowedVisualUrl, type VisualDescriptor } from "./visuals";

export interface CharacterProps {
  descriptor: VisualDescriptor;
  onHandle?: (handle: VisualHandle) => void;
  onError?: (error: unknown) => void;
}

type Starter = (canvas: HTMLCanvasElement, descriptor: VisualDescriptor, props: CharacterProps) => PlayerStart;

function CharacterCanvas(props: CharacterProps & { tag: string; start: Starter }): JSX.Element {
  let canvas!: HTMLCanvasElement;
  const [failed, setFailed] = createSignal(false);
  onMount(() => {
    let unmounted = false;
    const fail = (error: unknown) => {
      if (unmounted) return;
      console.warn(`[${props.tag}] init error:`, error);
      setFailed(true);
      props.onError?.(error);
    };
    let reported = false;
    const started = props.start(canvas, props.descriptor, {
      ...props,
      onError: (e) => {
        reported = true;
        fail(e);
      },
    });
    void started.ready.then((handle) => {
      if (unmounted) return started.dispose();
      if (handle) props.onHandle?.(handle);
      else if (!reported) fail("no player");
    });
    onCleanup(() => {
      unmounted = true;
      started.dispose();
    });
  });
  return (
    <canvas
      ref={canvas}
      class="concept-orb-visual"
      aria-hidden="true"
      style={failed() ? { visibility: "hidden" } : undefined}
    />
  );
}

const startRive: Starter = (canvas, d, props) =>
  startRivePlayer(canvas, d.ref, { stateMachine: d.stateMachine, speed: d.speed ?? 1, onError: props.onError });
const startLottie: Starter = (canvas, d, props) =>
  startLottiePlayer(canvas, d.ref, { speed: d.speed ?? 1, onError: props.onError });

export function RiveVisual(props: CharacterProps): JSX.Element {
  return <CharacterCanvas {...props} tag="RiveVisual" start={startRive} />;
}

export function LottieVisual(props: CharacterProps): JSX.Element {
  return <CharacterCanvas {...props} tag="LottieVisual" start={startLottie} />;
}

export interface CompanionVisualProps {
  descriptor: VisualDescriptor;
  onRiveHandle?: (handle: VisualHandle) => void;
  onLottieHandle?: (handle: VisualHandle) => void;
  /** Shown whenever the descriptor draws nothing. */
  fallback?: JSX.Element;
}

/** Draws an image or character descriptor; nothing for the classic orb, an unresolved image or a failure. */
export function CompanionVisual(props: CompanionVisualProps): JSX.Element {
  const [failed, setFailed] = createSignal(false);
  createEffect(on([() => props.descriptor.kind, () => props.descriptor.ref], () => setFailed(false), { defer: true }));
  const isImage = () => ["png", "gif", "webp"].includes(props.descriptor.kind);
  const character = (kind: string) =>
    props.descriptor.kind === kind && !failed() && !!props.descriptor.ref && isAllowedVisualUrl(props.descriptor.ref)
      ? props.descriptor.ref
      : undefined;
  const [imageUrl] = createResource(
    () => (isImage() ? { kind: props.descriptor.kind, ref: props.descriptor.ref } : undefined),
    async (d) => resolveImageUrl(await overlayAssetMap(), d as VisualDescriptor),
  );
  const image = () => (isImage() && !failed() ? imageUrl() : undefined);
  const drawsNothing = () => !character("rive") && !character("lottie") && !image();
  return (
    <>
      <Show when={drawsNothing()}>{props.fallback}</Show>
      <Show when={character("rive")} keyed>
        {(_ref: string) => <RiveVisual descriptor={props.descriptor} onHandle={props.onRiveHandle} onError={() => setFailed(true)} />}
      </Show>
      <Show when={character("lottie")} keyed>
        {(_ref: string) => (
          <LottieVisual descriptor={props.descriptor} onHandle={props.onLottieHandle} onError={() => setFailed(true)} />
        )}
      </Show>
      <Show when={image()}>
        {(url) => (
          <img
            class="concept-orb-visual"
            src={url()}
            alt=""
            role="presentation"
            loading="lazy"
            onError={() => setFailed(true)}
          />
        )}
      </Show>
    </>
  );
}
