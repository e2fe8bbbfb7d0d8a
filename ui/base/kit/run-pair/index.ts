export { default as RunPair } from './RunPair.vue'
