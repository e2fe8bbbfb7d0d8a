export { default as DatasetChips } from './DatasetChips.vue'
