/*
 * Declares every option and positional argument of the tool as a CLI_v2 object built from a JSON
 * text holding its names, description and, for a valued option, its type and default, with extra
 * names under "names.hidden" and a "hidden" flag beside them. The objects are shared constants:
 * CheckSettings reaches them through the ToolOptions namespace to ask whether the user gave an
 * option and to read its value. Options without a type, such as --ccs and --peek-guess, are read
 * there as booleans. Its refusal messages sometimes use hidden names, for instance --split-bam,
 * --no-bam, --dump-removed and --reuse-uuids.
 */
#include "settings/ToolOptions.h"

namespace Veltra::Plexo::ToolOptions {

// clang-format off
const CLI_v2::Option Same{R"({
    "names" : ["s", "same"],
    "description" : "Only keep same barcodes in a pair in output."
})"};

const CLI_v2::Option Different{R"({
    "names" : ["d", "different"],
    "description" : "Only keep different barcodes in a pair in output. Enforces --min-passes ≥ 1."
})"};

const CLI_v2::Option Neighbors{R"({
    "names" : ["N", "neighbors"],
    "description" : "Only output barcode pairs that are neighbors in barcode file."
})"};

// CheckSettings upper-cases the value before matching, and every preset but NONE may also carry
// the "BRINTO-" prefix, so "symmetric" and "Brinto-Symmetric" both select the symmetric preset;
// any other value is refused. Every preset but NONE turns CCS on, which makes it clash with
// --kelpra, and the non-legacy presets change scoring values only where the user gave none.
const CLI_v2::Option BrintoPreset{R"({
    "names" : ["brinto-preset"],
    "names.hidden" : ["preset"],
    "description" : "Recommended settings. See below for preset parameter details.",
    "type" : "string",
    "default" : "NONE"
})"};

const CLI_v2::Option PerRead{R"({
    "names" : ["p", "per-read"],
    "description" : "Do not tag per ZMW, but per read."
})"};

const CLI_v2::Option ScoreFullPass{R"({
    "names" : ["f", "score-full-pass"],
    "description" : "Only use subreads flanked by adapters for barcode identification."
})"};

// A nonzero value here is refused together with a nonzero --max-scored-adapters.
const CLI_v2::Option MaxScoredBarcodePairs{R"({
    "names" : ["n", "max-scored-barcode-pairs"],
    "description" : "Only use up to N barcode pair regions to find the barcode, 0 means use all.",
    "type" : "int",
    "default" : 0
})"};

// A nonzero value together with a nonzero --max-scored-adapters is refused; no rule stops
// combining it with --max-scored-barcode-pairs.
const CLI_v2::Option MaxScoredBarcodes{R"({
    "names" : ["b", "max-scored-barcodes"],
    "description" : "Analyze at maximum the provided number of barcodes per ZMW; 0 means deactivated.",
    "type" : "int",
    "default" : 0
})"};

const CLI_v2::Option MaxScoredAdapters{R"({
    "names" : ["a", "max-scored-adapters"],
    "description" : "Analyze at maximum the provided number of adapters per ZMW; 0 means deactivated.",
    "type" : "int",
    "default" : 0
})"};

const CLI_v2::Option MinPasses{R"({
    "names" : ["u", "min-passes"],
    "description" : "Minimal number of full passes.",
    "type" : "int",
    "default" : 0
})"};

const CLI_v2::Option MinLength{R"({
    "names" : ["l", "min-length"],
    "description" : "Minimum sequence length after clipping.",
    "type" : "int",
    "default" : 50
})"};

const CLI_v2::Option MaxInputLength{R"({
    "names" : ["L", "max-input-length"],
    "description" : "Maximum input sequence length, 0 means deactivated.",
    "type" : "int",
    "default" : 0
})"};

// Must lie in [0,1] with both ends included, so 1.5 or -0.1 is refused.
const CLI_v2::Option BadAdapterRatio{R"({
    "names" : ["M", "bad-adapter-ratio"],
    "description" : "Maximum ratio of bad adapter.",
    "type" : "float",
    "default" : 0.0
})"};

const CLI_v2::Option SharedPrefix{R"({
    "names" : ["P", "shared-prefix"],
    "description" : "Barcodes may be substrings of others."
})"};

const CLI_v2::Option FailReadsOnly{R"({
    "names" : ["fail-reads-only"],
    "description" : "Only process fail_reads.bam files from the input dataset XML",
    "type" : "bool"
})"};

const CLI_v2::Option WindowSizeMulti{R"({
    "names" : ["w", "window-size-multi"],
    "description" : "The candidate region size multiplier: barcode_length * multiplier.",
    "type" : "float",
    "default" : 3.0
})"};

const CLI_v2::Option WindowSize{R"({
    "names" : ["W", "window-size"],
    "description" : "The candidate region size in bp. If set, --window-size-mult will be ignored.",
    "type" : "int",
    "default" : 0
})"};

const CLI_v2::Option MinRefSpan{R"({
    "names" : ["r", "min-ref-span"],
    "description" : "Minimum reference span relative to the barcode length.",
    "type" : "float",
    "default" : 0.5
})"};

// The ASYMMETRIC preset sets 2 unless given; --kelpra sets 2 regardless.
const CLI_v2::Option MinScoringRegions{R"({
    "names" : ["R", "min-scoring-regions"],
    "description" : "Minimum number of barcode regions with sufficient relative span to the barcode length.",
    "type" : "int",
    "default" : 1
})"};

// The three non-legacy presets set 80 unless given; the legacy presets set 80 regardless.
const CLI_v2::Option MinScore{R"({
    "names" : ["m", "min-score"],
    "description" : "Reads with scores less than or equal to the minimum barcode score are removed from downstream analysis.",
    "type" : "int",
    "default" : 0
})"};

// Giving this at all, whatever the value, is refused with --single-side. When not given, the
// symmetric presets set 80 and ASYMMETRIC sets 50; the legacy presets and --kelpra set 50 even
// over a given value.
const CLI_v2::Option MinEndScore{R"({
    "names" : ["i", "min-end-score"],
    "description" : "Minimum end barcode score threshold is applied to the individual leading and trailing ends.",
    "type" : "int",
    "default" : 0
})"};

const CLI_v2::Option MinSignalIncrease{R"({
    "names" : ["x", "min-signal-increase"],
    "description" : "The minimal score difference, between first and combined, required to call a barcode pair different.",
    "type" : "int",
    "default" : 10
})"};

// SYMMETRIC and SYMMETRIC-ADAPTERS set -1 unless given; --kelpra sets -1 regardless.
const CLI_v2::Option MinScoreLead{R"({
    "names" : ["y", "min-score-lead"],
    "description" : "The minimal score lead required to call a barcode pair significant.",
    "type" : "int",
    "default" : 10
})"};

const CLI_v2::Option KeepTagIdxOrder{R"({
    "names" : ["k", "keep-tag-idx-order"],
    "description" : "Keep identified order of barcode pair indices in BC tag; CCS only."
})"};

const CLI_v2::Option KeepSplitIdxOrder{R"({
    "names" : ["K", "keep-split-idx-order"],
    "description" : "Keep identified order of barcode pair indices in split output names; CCS only."
})"};

// Only this switch, not a preset that turns CCS on, raises the threshold that --peek-guess picks
// from 45 to 75. With CCS on, from the switch or a preset, CheckSettings first resets all five
// alignment scores to its CCS set, and each score the user gave then replaces its own. Refused
// with --kelpra.
const CLI_v2::Option Ccs{R"({
    "names" : ["ccs"],
    "description" : "CCS mode, use optimal alignment options -A 1 -B 4 -D 3 -I 3 -X 4."
})"};

// Held in an unsigned byte, so a value above 255 is refused when the record is built. Zero is
// refused unless --kelpra is on, which sets 2, or CCS is on and no match score was given, in which
// case CCS's 1 is used.
const CLI_v2::Option MatchScore{R"({
    "names" : ["A", "match-score"],
    "description" : "Score for a sequence match.",
    "type" : "unsigned int",
    "default" : 4
})"};

// Like the three penalties after it, held in an unsigned byte; --kelpra overwrites all four
// penalties whatever was given.
const CLI_v2::Option MismatchPenalty{R"({
    "names" : ["B", "mismatch-penalty"],
    "description" : "Penalty for a mismatch.",
    "type" : "unsigned int",
    "default" : 13
})"};

const CLI_v2::Option DeletionPenalty{R"({
    "names" : ["D", "deletion-penalty"],
    "description" : "Deletions penalty.",
    "type" : "unsigned int",
    "default" : 7
})"};

const CLI_v2::Option InsertionPenalty{R"({
    "names" : ["I", "insertion-penalty"],
    "description" : "Insertion penalty.",
    "type" : "unsigned int",
    "default" : 7
})"};

const CLI_v2::Option BranchPenalty{R"({
    "names" : ["X", "branch-penalty"],
    "description" : "Branch penalty.",
    "type" : "unsigned int",
    "default" : 4
})"};

// Refused with --no-output. --split-named counts as split output in every rule, and CheckSettings
// turns plain splitting on whenever named splitting is on; --reuse-biosample-uuids and
// --split-subdirs each need one of the two.
const CLI_v2::Option Split{R"({
    "names" : ["split"],
    "names.hidden" : ["split-bam"],
    "description" : "Split output by barcode pair."
})"};

const CLI_v2::Option SplitNamed{R"({
    "names" : ["split-named"],
    "names.hidden" : ["split-bam-named"],
    "description" : "Split output by resolved barcode pair name."
})"};

// Negative values are refused, and so is any nonzero value together with --split-subdirs.
const CLI_v2::Option FilesPerDirectory{R"({
    "names" : ["F", "files-per-directory"],
    "description" : "Group maximum numbers of split barcode output files per directory; 0 means deactivated.",
    "type" : "int",
    "default" : 0
})"};

// Refused unless --split or --split-named is also given.
const CLI_v2::Option SplitSubdirs{R"({
    "names" : ["split-subdirs"],
    "description" : "Output each barcode into its own sub-directory, only works with output splitting.",
    "type" : "bool"
})"};

// Refused without split output, and refused together with --ignore-xml-biosamples.
const CLI_v2::Option ReuseBiosampleUuids{R"({
    "names" : ["U", "reuse-biosample-uuids"],
    "names.hidden" : ["reuse-uuids"],
    "description" : "Use UUIDs from BioSamples, must be used with output BAM splitting."
})"};

const CLI_v2::Option ReuseSourceUuid{R"({
    "names" : ["reuse-source-uuid"],
    "description" : "Use UUID from input dataset XML.",
    "type" : "bool"
})"};

const CLI_v2::Option NoClip{R"({
    "names" : ["no-clip"],
    "description" : "Call barcodes, but do not clip them from read sequences.",
    "type" : "bool"
})"};

const CLI_v2::Option OutputHandles{R"({
    "names" : ["output-handles"],
    "names.hidden" : ["bam-handles"],
    "description" : "Maximum number of open output files.",
    "type" : "int",
    "default" : 500
})"};

const CLI_v2::Option DumpClips{R"({
    "names" : ["dump-clips"],
    "description" : "Dump clipped regions in a separate output file <prefix>.plexo.clips"
})"};

// Refused with --no-output when no split output is asked for.
const CLI_v2::Option StoreUnbarcoded{R"({
    "names" : ["store-unbarcoded"],
    "names.hidden" : ["dump-removed"],
    "description" : "Store unbarcoded reads to <prefix>.removed.SUFFIX"
})"};

const CLI_v2::Option NoOutput{R"({
    "names" : ["no-output"],
    "names.hidden" : ["no-bam"],
    "description" : "Do not generate demultiplexed output."
})"};

const CLI_v2::Option NoReports{R"({
    "names" : ["no-reports"],
    "description" : "Do not generate reports."
})"};

const CLI_v2::Option OutputMissingPairs{R"({
    "names" : ["output-missing-pairs"],
    "description" : "Output all barcode pairs from biosamples, irrespective of presence.",
    "type" : "bool"
})"};

// Refused when --min-end-score is given.
const CLI_v2::Option SingleSide{R"({
    "names" : ["S", "single-side"],
    "description" : "Assign single side barcodes by score clustering."
})"};

// Must lie in (0,1]: 0 is refused, 1 is accepted.
const CLI_v2::Option ScoredAdapterRatio{R"({
    "names" : ["scored-adapter-ratio"],
    "description" : "Minimum ratio of scored vs sequenced adapters.",
    "type" : "float",
    "default" : 0.25
})"};

// The SYMMETRIC-ADAPTERS preset turns this on unless given; SYMMETRIC-ADAPTERS-LEGACY turns it on
// regardless.
const CLI_v2::Option IgnoreMissingAdapters{R"({
    "names" : ["ignore-missing-adapters"],
    "description" : "Ignore flanks of consensus reads labeled as missing adapter.",
    "type" : "bool"
})"};

// Refused with --ccs or with any preset but NONE. Otherwise it overwrites many settings whatever
// the user gave, among them both split switches, min passes 1, shared prefixes, clip dumps, a
// signal increase of 0, a score lead of -1 and its own alignment scores.
const CLI_v2::Option Kelpra{R"({
    "names" : ["kelpra"],
    "description" : "Activate specialized Kelpra mode."
})"};

// --peek-guess sets 50000 when this is not given; a given value always wins, because the user's
// guess values are applied after the presets and modes.
const CLI_v2::Option Peek{R"({
    "names" : ["peek"],
    "description" : "Demux the first N ZMWs and return the mean score; 0 means peeking deactivated.",
    "type" : "int",
    "default" : 0
})"};

// Any nonzero value, from here or from --peek-guess, enables guessing; CheckSettings then sets
// both KeepSymmetric and KeepDifferent when neither of them is set.
const CLI_v2::Option Guess{R"({
    "names" : ["guess"],
    "description" : "Try to guess the used barcodes, using the provided mean score threshold; 0 means guessing deactivated.",
    "type" : "int",
    "default" : 0
})"};

// --peek-guess sets 10, or 100 together with --kelpra, when this is not given.
const CLI_v2::Option GuessMinCount{R"({
    "names" : ["guess-min-count"],
    "description" : "Minimum number of ZMWs observed to whitelist barcodes.",
    "type" : "int",
    "default" : 0
})"};

// Sets peek 50000, guess 45 (75 with --ccs or --kelpra) and guess minimum count 10 (100 with
// --kelpra); each of --peek, --guess and --guess-min-count that the user gives then replaces its
// value.
const CLI_v2::Option PeekGuess{R"({
    "names" : ["peek-guess"],
    "description" : "Try to infer the used barcodes subset."
})"};

// Combined with --biosample-csv this only logs a warning, since it has no effect on the CSV input.
const CLI_v2::Option IgnoreXmlBiosamples{R"({
    "names" : ["ignore-xml-biosamples"],
    "names.hidden" : ["ignore-biosamples"],
    "description" : "Ignore <BioSamples> from XML input."
})"};

// A non-empty path that names no existing file is refused, and the refusal quotes the path.
const CLI_v2::Option BiosampleCsv{R"({
    "names" : ["biosample-csv"],
    "description" : "CSV file, barcode pairs with associated biosample names.",
    "type" : "string"
})"};

const CLI_v2::Option OverwriteBiosampleNames{R"({
    "names" : ["overwrite-biosample-names"],
    "description" : "In kelpra mode, overwrite existing sample names in the SM tag",
    "type" : "bool"
})"};

const CLI_v2::Option GuessOnly{R"({
    "names" : ["guess-only"],
    "description" : "Guess only, then abort.",
    "hidden" : true
})"};

const CLI_v2::Option OutputHandlesVerbose{R"({
    "names" : ["output-handles-verbose"],
    "names.hidden" : ["bam-handles-verbose"],
    "description" : "Output handle verbose output.",
    "hidden" : true
})"};

const CLI_v2::Option EnforceFirstBarcode{R"({
    "names" : ["e", "enforce-first-barcode"],
    "description" : "Enforce first barcode to match barcode index 0.",
    "hidden" : true
})"};

const CLI_v2::Option ChunkSize{R"({
    "names" : ["c", "chunk-size"],
    "description" : "Size of Chunks.",
    "type" : "int",
    "default" : 10,
    "hidden" : true
})"};

const CLI_v2::Option SummaryFileName{R"({
    "names" : ["summary-file-name"],
    "description" : "Custom summary file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option GuessFileTxt{R"({
    "names" : ["guess-file-txt"],
    "names.hidden" : ["guess-file-name"],
    "description" : "Custom guess file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option GuessFileJson{R"({
    "names" : ["guess-file-json"],
    "description" : "Custom guess json report file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option ReportFileName{R"({
    "names" : ["report-file-name"],
    "description" : "Custom report file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option CountsFileName{R"({
    "names" : ["counts-file-name"],
    "description" : "Custom counts file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option PreviewJsonFileName{R"({
    "names" : ["preview-json-file-name"],
    "description" : "Custom Preview json report file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option UnbarcodedFileJson{R"({
    "names" : ["unbarcoded-file-json"],
    "names.hidden" : ["removed-file-name"],
    "description" : "Custom unbarcoded json file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option UnbarcodedFileBam{R"({
    "names" : ["unbarcoded-file-bam"],
    "description" : "Custom unbarcoded BAM file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option UnbarcodedFileXml{R"({
    "names" : ["unbarcoded-file-xml"],
    "description" : "Custom unbarcoded XML file name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option Bam{R"({
    "names" : ["bam"],
    "description" : "Output BAM name.",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option StderrJsonLog{R"({
    "names" : ["stderr-json-log"],
    "description" : "Log to stderr as json.",
    "type" : "bool",
    "hidden" : true
})"};

const CLI_v2::Option DatasetName{R"({
    "names" : ["dataset-name"],
    "description" : "Use this name for the dataset.",
    "type" : "string",
    "hidden" : true
})"};

// Applied only when given, and refused below -1. A positive QV q becomes a minimum accuracy of 1 -
// 10^(-q/10), so 20 gives 0.99 and 30 gives 0.999; 0 gives 0.0, and -1 keeps -1.0, which means no
// filter. The default 0 therefore never reaches the record.
const CLI_v2::Option MinQv{R"({
    "names" : ["min-qv"],
    "description" : "Reads below the minimum predicted accuracy as phred QV are removed from downstream analysis.",
    "type" : "int",
    "default" : 0,
    "hidden" : true
})"};

const CLI_v2::Option OmitBarcodeInfix{R"({
    "names" : ["omit-barcode-infix"],
    "description" : "Omit barcode infix in file names.",
    "type" : "bool"
})"};

const CLI_v2::Option Fastq{R"({
    "names" : ["fastq"],
    "description" : "Output a fastq.gz for the BAM output.",
    "type" : "bool",
    "hidden" : true
})"};

// This, --movie-name and --quality must be given all together or not at all; giving one or two of
// them is refused, whatever the values.
const CLI_v2::Option InstrumentFilesLayout{R"({
    "names" : ["instrument-files-layout"],
    "names.hidden" : ["falwen-files-layout", "ostrum-files-layout"],
    "description" : "Special on-instrument layout of files",
    "type" : "bool",
    "hidden" : true
})"};

const CLI_v2::Option MovieName{R"({
    "names" : ["movie-name"],
    "description" : "Movie name to create output files for --instrument-files-layout mode",
    "type" : "string",
    "hidden" : true
})"};

const CLI_v2::Option Quality{R"({
    "names" : ["quality"],
    "description" : "Quality, for example brinto or lofi",
    "type" : "string",
    "hidden" : true
})"};

// SYMMETRIC and SYMMETRIC-ADAPTERS turn this on unless given.
const CLI_v2::Option SingleEnd{R"({
    "names" : ["single-end"],
    "description" : "For same barcode sets, one barcode region matching --min-end-score is sufficient",
    "type" : "bool",
    "hidden" : true
})"};

// If no positional argument is given at all, CheckSettings refuses the run and points to --help.
const CLI_v2::PosArg InputFile{R"({
    "name" : "INPUT.bam|xml|fa|fq|gz",
    "description" : "Subread or CCS BAM, SubreadSet or ConsensusReadSet XML, CCS FASTA/FASTQ [.gz]"
})"};

const CLI_v2::PosArg BarcodesFile{R"({
    "name" : "BARCODES.fa",
    "description" : "Barcode FASTA or BarcodeSet XML"
})"};

const CLI_v2::PosArg OutputFile{R"({
    "name" : "OUTPUT.bam|xml|fa|fq|gz",
    "description" : "Subread or CCS BAM, SubreadSet or ConsensusReadSet XML, CCS FASTA/FASTQ [.gz]"
})"};
// clang-format on

}  // namespace Veltra::Plexo::ToolOptions
