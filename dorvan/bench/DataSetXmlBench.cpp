// Writing, reading and copying a dataset document shaped like a large run's parent document: one
// resource per barcode pair (each with an index file) and one biosample per pair. A split run
// writes one such document and a small one per pair, so the per-element cost is what matters.
#include <benchmark/benchmark.h>

#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetIO.h>
#include <dorvan/xml/XmlReader.h>
#include <dorvan/xml/XmlWriter.h>

#include <sstream>
#include <string>

namespace {

using namespace Veltra::BAM;

// Builds a ConsensusReadSet whose size grows with 'pairs': fixed TotalLength and NumRecords, then
// for each i one external resource with one index file and one biosample with one barcode. For i =
// 5 the pair is "bc1005--bc1005", the resource "demux.bc1005--bc1005.bam" and its index
// "demux.bc1005--bc1005.bam.vxi". With pairs = 0 only the name and the two metadata values remain.
DataSet MakeDataSet(const int pairs) {
    DataSet dataset{DataSet::TypeEnum::ConsensusReadSet};
    dataset.Name("bench");
    DataSetMetadata& metadata = dataset.Metadata();
    metadata.ChildText("TotalLength", "123456789");
    metadata.ChildText("NumRecords", "98765");
    for (int i = 0; i < pairs; ++i) {
        const std::string pair =
            "bc" + std::to_string(1000 + i) + "--bc" + std::to_string(1000 + i);
        ExternalResource resource{"Veltra.ConsensusReadFile.ConsensusReadBamFile",
                                  "demux." + pair + ".bam"};
        resource.FileIndices().Add(
            FileIndex{"Veltra.Index.VxiIndex", "demux." + pair + ".bam.vxi"});
        dataset.ExternalResources().Add(resource);
        BioSample sample{"sample " + std::to_string(i)};
        DNABarcodes barcodes;
        barcodes.Add(DNABarcode{pair});
        sample.DNABarcodes(barcodes);
        metadata.BioSamples().Add(sample);
    }
    return dataset;
}

// Both the writing and the reading benchmarks serialize through here with
// ResourceIdMode::AS_STORED, so the reader parses exactly the text the writer timing produced.
std::string Text(const DataSet& dataset) {
    std::ostringstream out;
    dataset.SaveToStream(out, ResourceIdMode::AS_STORED);
    return out.str();
}

void BM_WriteDataSetXml(benchmark::State& state) {
    const DataSet dataset = MakeDataSet(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = Text(dataset);
        // Summed over all iterations so that SetBytesProcessed below lets the framework report
        // bytes per second.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteDataSetXml)->Arg(1)->Arg(384)->Arg(9216)->Unit(benchmark::kMicrosecond);

void BM_ReadDataSetXml(benchmark::State& state) {
    // The text is made once, before the timed loop, so only parsing is measured.
    const std::string text = Text(MakeDataSet(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // A fresh stream each iteration, since parsing consumes it.
        std::istringstream in{text};
        auto dataset = XmlReader::FromStream(in);
        benchmark::DoNotOptimize(dataset.get());
    }
    // Every iteration parses the same text, so the total is its size times the iteration count.
    state.SetBytesProcessed(
        static_cast<int64_t>(text.size() * static_cast<std::size_t>(state.iterations())));
}
BENCHMARK(BM_ReadDataSetXml)->Arg(1)->Arg(384)->Arg(9216)->Unit(benchmark::kMicrosecond);

void BM_CopyDataSet(benchmark::State& state) {
    const DataSet dataset = MakeDataSet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The timed operation is the copy constructor alone; DoNotOptimize keeps the copy from
        // being elided.
        DataSet copy{dataset};
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_CopyDataSet)->Arg(1)->Arg(384)->Unit(benchmark::kMicrosecond);

}  // namespace
