// Audio device lists of the native side.
import { invoke } from "../bridge";

export function listAudioDevices(): Promise<unknown> {
  return invoke("list_audio_devices");
}

export function getAudioDevices(): Promise<unknown> {
  return invoke("get_audio_devices");
}
