// Runs on the audio rendering thread: registers the answer-audio processor.
import { TtsProcessorCore } from "./ttsProcessorCore";

declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, ctor: new () => AudioWorkletProcessor): void;

class TtsProcessor extends AudioWorkletProcessor {
  private readonly core = new TtsProcessorCore((m) => this.port.postMessage(m));
  constructor() {
    super();
    this.port.onmessage = (e: MessageEvent) => this.core.onMessage(e.data);
  }
  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    return this.core.process(outputs);
  }
}

registerProcessor("tts-processor", TtsProcessor);
