// A text written in both languages beside the data it belongs to (phase tables,
// rule outcomes). Screen texts of the views live in the key tables instead.
export interface Pair {
  zh: string
  en: string
}

export const pick = (pair: Pair, isZh: boolean) => (isZh ? pair.zh : pair.en)
