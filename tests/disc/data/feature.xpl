<?xml version="1.0" encoding="UTF-8"?>
<Playlist xmlns="http://www.dvdforum.org/2005/HDDVDVideo/Playlist" majorVersion="1" minorVersion="0" description="">
	<Configuration>
		<StreamingBuffer size="0"/>
		<Aperture width="1920" height="1080"/>
		<MainVideoDefaultColor color="108080"/>
	</Configuration>
	<MediaAttributeList>
		<VideoAttributeItem index="1" codec="MPEG-2" sampleAspectRatio="16:9" horizontalResolution="1920" verticalResolution="1080" encodedFrameRate="24" sourceFrameRate="24" activeAreaX1="0" activeAreaY1="0" activeAreaX2="1919" activeAreaY2="1079"/>
		<AudioAttributeItem index="1" codec="DD+" sampleFrequency="48" numberOfChannels="6" bitDepth="16"/>
		<AudioAttributeItem index="2" codec="MLP" sampleFrequency="48" numberOfChannels="6" bitDepth="24"/>
		<AudioAttributeItem index="3" codec="DD+" sampleFrequency="48" numberOfChannels="2" bitDepth="16"/>
		<SubpictureAttributeItem index="1" codec="8bitRLC"/>
	</MediaAttributeList>
	<TitleSet timeBase="60fps" defaultLanguage="en">
		<FirstPlayTitle titleDuration="00:00:12:00">
			<PrimaryAudioVideoClip dataSource="Disc" titleTimeBegin="00:00:00:00" titleTimeEnd="00:00:12:00" src="file:///dvddisc/HVDVD_TS/LOGO.MAP">
				<Video track="1" mediaAttr="1"/>
				<Audio track="1" streamNumber="1" mediaAttr="1"/>
			</PrimaryAudioVideoClip>
		</FirstPlayTitle>
		<Title id="ScenePreview" titleNumber="1" displayName="Scene preview" titleDuration="00:01:00:00" onEnd="Title1">
			<PrimaryAudioVideoClip dataSource="Disc" titleTimeBegin="00:00:00:00" clipTimeBegin="00:52:10:30" titleTimeEnd="00:01:00:00" src="file:///dvddisc/HVDVD_TS/PEVOB_1.MAP">
				<Video track="1" mediaAttr="1"/>
				<Audio mediaAttr="1" streamNumber="1" track="1" description="English"/>
			</PrimaryAudioVideoClip>
		</Title>
		<Title id="Trailer" titleNumber="2" displayName="Theatrical trailer" titleDuration="00:02:14:48" onEnd="Title1">
			<PrimaryAudioVideoClip dataSource="Disc" titleTimeBegin="00:00:00:00" titleTimeEnd="00:02:14:48" src="file:///dvddisc/HVDVD_TS/TRAILER.MAP">
				<Video track="1" mediaAttr="1"/>
				<Audio track="1" streamNumber="1" mediaAttr="3"/>
			</PrimaryAudioVideoClip>
		</Title>
		<Title id="Feature" titleNumber="3" displayName="The Feature" titleDuration="02:37:10:00" onEnd="Title1">
			<PrimaryAudioVideoClip dataSource="Disc" titleTimeBegin="00:00:00:00" titleTimeEnd="01:18:05:41" src="file:///dvddisc/HVDVD_TS/PEVOB_1.MAP">
				<Video track="1" mediaAttr="1"/>
				<Audio track="1" streamNumber="1" mediaAttr="1" description="English"/>
				<Audio track="2" streamNumber="2" mediaAttr="2" description="English TrueHD"/>
				<Audio track="3" streamNumber="3" mediaAttr="1" description="Fran&#231;ais"/>
				<Audio track="4" streamNumber="4" mediaAttr="3" description="Commentary"/>
				<Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>
				<Subtitle track="2" streamNumber="2" mediaAttr="1" description="Fran&#231;ais"/>
				<Subtitle track="3" streamNumber="3" mediaAttr="1"/>
			</PrimaryAudioVideoClip>
			<PrimaryAudioVideoClip dataSource="Disc" titleTimeBegin="01:18:05:41" titleTimeEnd="02:37:00:00" src="file:///dvddisc/HVDVD_TS/PEVOB_2.MAP" seamless="true">
				<Video track="1" mediaAttr="1"/>
				<Audio track="1" streamNumber="1" mediaAttr="1" description="English"/>
				<Audio track="2" streamNumber="2" mediaAttr="2" description="English TrueHD"/>
				<Audio track="3" streamNumber="3" mediaAttr="1" description="Fran&#231;ais"/>
				<Audio track="4" streamNumber="4" mediaAttr="3" description="Commentary"/>
				<Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>
				<Subtitle track="2" streamNumber="2" mediaAttr="1" description="Fran&#231;ais"/>
				<Subtitle track="3" streamNumber="3" mediaAttr="1"/>
			</PrimaryAudioVideoClip>
			<PrimaryAudioVideoClip dataSource="Disc" titleTimeBegin="02:37:00:00" titleTimeEnd="02:37:10:00" src="file:///dvddisc/HVDVD_TS/WARNING.MAP">
				<Video track="1" mediaAttr="1"/>
			</PrimaryAudioVideoClip>
			<TrackNavigationList>
				<VideoTrack track="1" langcode="*:00"/>
				<AudioTrack track="1" langcode="en:01" selectable="true"/>
				<AudioTrack track="2" langcode="en:01" selectable="true"/>
				<AudioTrack track="3" langcode="fr:01" selectable="true"/>
				<AudioTrack track="4" langcode="en:03" selectable="true"/>
				<SubtitleTrack track="1" langcode="en:01" selectable="true"/>
				<SubtitleTrack track="2" langcode="fr:01" selectable="true"/>
				<SubtitleTrack track="3" langcode="en:09" selectable="false"/>
			</TrackNavigationList>
			<ChapterList>
				<Chapter id="Chapter1" titleTimeBegin="00:00:00:00" displayName="Opening"/>
				<Chapter id="Chapter2" titleTimeBegin="00:41:07:20"/>
				<Chapter id="Chapter3" titleTimeBegin="01:18:05:41" displayName="After the break"/>
				<Chapter id="Chapter4" titleTimeBegin="02:29:59:59" displayName="Finale"/>
			</ChapterList>
		</Title>
	</TitleSet>
</Playlist>
