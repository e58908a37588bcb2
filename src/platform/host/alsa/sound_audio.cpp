// HALVEX_SOUND=audio: the speaker's tones as square waves on the host's sound
// output through ALSA (PulseAudio and PipeWire serve it through their ALSA
// plugins).
//
// The door only queues its changes, stamped with the host clock; a feeder
// thread writes the wave. Every change sounds a fixed latency after its
// stamp (the device buffer plus a period), so notes keep their lengths to
// the sample however the thread is scheduled. Tones start and stop through a
// 2 ms ramp, so there is no click, and the wave is band-limited (polyBLEP)
// so that high notes do not alias into noise. After half a second of
// silence the stream stops and the thread sleeps until the next change.
//
// The ALSA library is loaded only when a sink needs it (under
// HALVEX_SOUND=auto, when the speaker first sounds), not with the program:
// most sessions play no music, and loading it with the program would cost
// every door's start.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/sound_host.h"
#include "platform/host/sound_square.h"

namespace pc::host {
namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kLatencyUs = 20000;  // what we ask of the device buffer
constexpr uint64_t kIdleStopNs = 500'000'000ull;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The library's calls, looked up once.
struct AlsaCalls {
    decltype(&snd_lib_error_set_handler) lib_error_set_handler = nullptr;
    decltype(&snd_strerror) strerror = nullptr;
    decltype(&snd_pcm_open) pcm_open = nullptr;
    decltype(&snd_pcm_set_params) pcm_set_params = nullptr;
    decltype(&snd_pcm_get_params) pcm_get_params = nullptr;
    decltype(&snd_pcm_prepare) pcm_prepare = nullptr;
    decltype(&snd_pcm_writei) pcm_writei = nullptr;
    decltype(&snd_pcm_recover) pcm_recover = nullptr;
    decltype(&snd_pcm_delay) pcm_delay = nullptr;
    decltype(&snd_pcm_drain) pcm_drain = nullptr;
    decltype(&snd_pcm_close) pcm_close = nullptr;
};
AlsaCalls alsa;

template <typename Call>
bool Find(void* library, Call& call, const char* name) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// Loads the library on the first call; false (with why) when it cannot.
bool LoadAlsa(std::string& error) {
    static bool tried = false;
    static bool loaded = false;
    static std::string why;
    if (!tried) {
        tried = true;
        constexpr const char* kLibrary = "libasound.so.2";
        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = dlerror();
            why =
                std::string("audio: cannot load the sound library ") + kLibrary + ": " + (reason ? reason : "unknown");
        } else {
            loaded = Find(library, alsa.lib_error_set_handler, "snd_lib_error_set_handler") &&
                     Find(library, alsa.strerror, "snd_strerror") && Find(library, alsa.pcm_open, "snd_pcm_open") &&
                     Find(library, alsa.pcm_set_params, "snd_pcm_set_params") &&
                     Find(library, alsa.pcm_get_params, "snd_pcm_get_params") &&
                     Find(library, alsa.pcm_prepare, "snd_pcm_prepare") &&
                     Find(library, alsa.pcm_writei, "snd_pcm_writei") &&
                     Find(library, alsa.pcm_recover, "snd_pcm_recover") &&
                     Find(library, alsa.pcm_delay, "snd_pcm_delay") && Find(library, alsa.pcm_drain, "snd_pcm_drain") &&
                     Find(library, alsa.pcm_close, "snd_pcm_close");
            if (!loaded) why = std::string("audio: the sound library ") + kLibrary + " lacks calls the door needs";
        }
    }
    if (!loaded) error = why;
    return loaded;
}

struct Event {
    uint64_t host_ns = 0;
    uint32_t divisor = 0;
};

class AudioSound : public detail::SpeakerSink {
public:
    AudioSound(snd_pcm_t* pcm, snd_pcm_uframes_t buffer, snd_pcm_uframes_t period)
        : pcm_(pcm), period_(period ? period : 256) {
        latency_ns_ = (static_cast<uint64_t>(buffer + period_) * 1'000'000'000ull) / kRate + 2'000'000ull;
        feeder_ = std::thread([this] { Feed(); });
    }
    ~AudioSound() override { Stop(); }

    void Change(uint64_t, uint32_t divisor) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({MonotonicNs(), divisor});
        }
        wake_.notify_one();
    }

    void Shutdown(uint64_t) override { Stop(); }

private:
    void Stop() {
        if (!feeder_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({MonotonicNs(), 0});
            stopping_ = true;
        }
        wake_.notify_one();
        feeder_.join();
        alsa.pcm_close(pcm_);
        pcm_ = nullptr;
    }

    // Waits while nothing sounds and nothing is queued; false when stopping.
    bool WaitForWork() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !events_.empty(); });
        return !(stopping_ && events_.empty());
    }

    void Feed() {
        std::vector<int16_t> frames(period_);
        while (WaitForWork()) {
            if (alsa.pcm_prepare(pcm_) < 0) return;
            // The stream starts empty, so sample 0 sounds about now; a change
            // stamped at T sounds at T + latency.
            cursor_ns_ = MonotonicNs() - latency_ns_;
            uint64_t silent_since_ns = cursor_ns_;
            bool stop = false;
            for (;;) {
                bool quiet = Generate(frames);
                if (!Write(frames)) return;
                if (!quiet) silent_since_ns = cursor_ns_;
                bool pending = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    pending = !events_.empty();
                    stop = stopping_ && events_.empty();
                }
                if (quiet && !pending && (stop || cursor_ns_ - silent_since_ns > kIdleStopNs)) break;
            }
            alsa.pcm_drain(pcm_);
            if (stop) return;
        }
    }

    // One period of the wave; true when all of it was silent.
    bool Generate(std::vector<int16_t>& frames) {
        const double sample_ns = 1e9 / kRate;
        bool quiet = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                uint64_t t = cursor_ns_ + static_cast<uint64_t>(static_cast<double>(i) * sample_ns);
                while (!events_.empty() && events_.front().host_ns <= t) {
                    voice_.Set(events_.front().divisor);
                    events_.pop_front();
                }
                frames[i] = voice_.Next();
                if (!voice_.Silent()) quiet = false;
            }
        }
        cursor_ns_ += static_cast<uint64_t>(static_cast<double>(frames.size()) * sample_ns);
        Resync();
        return quiet;
    }

    // Keeps the wave's timeline on the host clock: the next sample should
    // sound at now + what the device still holds.
    void Resync() {
        snd_pcm_sframes_t delay = 0;
        if (alsa.pcm_delay(pcm_, &delay) < 0 || delay < 0) return;
        uint64_t expected = MonotonicNs() + static_cast<uint64_t>(delay) * 1'000'000'000ull / kRate - latency_ns_;
        int64_t drift = static_cast<int64_t>(expected - cursor_ns_);
        if (drift > 3'000'000 || drift < -3'000'000) cursor_ns_ = expected;
    }

    bool Write(const std::vector<int16_t>& frames) {
        std::size_t done = 0;
        while (done < frames.size()) {
            snd_pcm_sframes_t n = alsa.pcm_writei(pcm_, frames.data() + done, frames.size() - done);
            if (n < 0) {
                if (alsa.pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return false;
                continue;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_uframes_t period_ = 0;
    uint64_t latency_ns_ = 0;
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Event> events_;
    bool stopping_ = false;
    // Feeder thread only.
    uint64_t cursor_ns_ = 0;  // host time (less the latency) of the next sample
    SquareVoice voice_{kRate};
};

}  // namespace

std::unique_ptr<detail::SpeakerSink> MakeAudioSound(std::string& error) {
    if (!LoadAlsa(error)) return nullptr;
    alsa.lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    int rc = alsa.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        error = std::string("audio: cannot open the sound device \"default\": ") + alsa.strerror(rc);
        return nullptr;
    }
    rc = alsa.pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, kLatencyUs);
    if (rc < 0) {
        alsa.pcm_close(pcm);
        error = std::string("audio: the sound device \"default\" refuses 44100 Hz mono: ") + alsa.strerror(rc);
        return nullptr;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    alsa.pcm_get_params(pcm, &buffer, &period);
    return std::make_unique<AudioSound>(pcm, buffer, period);
}

}  // namespace pc::host
